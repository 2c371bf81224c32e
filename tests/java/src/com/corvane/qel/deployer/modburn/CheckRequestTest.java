package com.corvane.qel.deployer.modburn;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.SocketTimeoutException;
import org.junit.Before;
import org.junit.Test;

/** Switch.checkRequest: the parameter check's verdict, from Java, with nothing opened. */
public class CheckRequestTest {
    private static final String FTP = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
    private static final String TFTP = "tftp://10.0.0.9/fw/image.bin";

    @Before
    public void startLibrary() {
        Switch.platform_init();
        Switch.setAppLogger(new CollectingLogger());
    }

    /** The code update throws for the request, or 0 when it does not throw. */
    private static int updateVerdict(Switch sw, String url, boolean reboot, int modifier) {
        try {
            sw.update(url, reboot, modifier);
            return 0;
        } catch (SwitchException e) {
            return e.getCode();
        }
    }

    @Test
    public void refusalsAreTheUpdatesOwnForEveryFamilyCode() {
        // family code, address, user, password, URL, modifier, expected (-99: no module)
        Object[][] rows = {
            {Switch.BROCADE, "10.0.0.1", "admin", "pw", TFTP, 0, -8},
            {Switch.BROCADE, null, "admin", "pw", FTP, 0, -4},
            {Switch.BROCADE, "10.0.0.1", "admin", "", FTP, 0, -3},
            {Switch.BROCADE, "10.0.0.1", "admin", "pw", "ftp://10.0.0.9/fw/image.bin", 0, -7},
            {Switch.CISCO, "10.0.0.1", "admin", "pw", "http://10.0.0.9/f", 0, -8},
            {Switch.CISCO, "10.0.0.1:23", "admin", "pw", FTP, 0, -4},
            {Switch.CISCO, "10.0.0.1", "admin", "pw", "ftp://", 0, -6},
            {Switch.CISCO, "10.0.0.1", "admin", "pw", null, 0, -5},
            {0, "10.0.0.1", "admin", "pw", FTP, 0, -99},
            {12, "10.0.0.1", "admin", "pw", FTP, 0, -99},
        };
        for (Object[] r : rows) {
            int type = (Integer) r[0];
            Switch sw = new Switch(type, (String) r[1], (String) r[2], (String) r[3], 0);
            long start = System.nanoTime();
            int verdict = sw.checkRequest((String) r[4], false, (Integer) r[5]);
            long millis = (System.nanoTime() - start) / 1_000_000;
            String what = type + " " + r[1] + " " + r[4];
            assertEquals(what, (int) (Integer) r[6], verdict);
            assertEquals(what, updateVerdict(sw, (String) r[4], false, (Integer) r[5]), verdict);
            assertTrue(what + ": took " + millis + " ms", millis < 500);
        }
        // Every code the library may come to serve: the check agrees with the update's
        // refusal of a request without an address, which no family accepts.
        for (int type = 1; type <= 11; type++) {
            Switch sw = new Switch(type, null, "admin", "pw", 0);
            int verdict = sw.checkRequest(FTP, false, 1);
            assertEquals("family " + type, updateVerdict(sw, FTP, false, 1), verdict);
            assertTrue("family " + type + ": " + verdict, verdict == -4 || verdict == -99);
        }
    }

    @Test
    public void aSoundRequestPassesWithoutAConnectionToTheSwitch() throws Exception {
        // A console that would see the connection if one were made.
        String[][] rows = {
            {String.valueOf(Switch.BROCADE), "127.204.6.1", FTP},
            {String.valueOf(Switch.CISCO), "127.204.1.1", TFTP},
        };
        for (String[] r : rows) {
            try (ServerSocket console = new ServerSocket()) {
                console.bind(new InetSocketAddress(InetAddress.getByName(r[1]), 23));
                Switch sw = new Switch(Integer.parseInt(r[0]), r[1], "admin", "Sw1tch-Pw", 2);
                long start = System.nanoTime();
                assertEquals(r[1], 0, sw.checkRequest(r[2], true, 0));
                assertTrue(r[1], (System.nanoTime() - start) / 1_000_000 < 500);
                console.setSoTimeout(200);
                try {
                    console.accept().close();
                    fail(r[1] + ": the check connected to the switch");
                } catch (SocketTimeoutException expected) {
                    // nothing connected
                }
            }
        }
    }
}
