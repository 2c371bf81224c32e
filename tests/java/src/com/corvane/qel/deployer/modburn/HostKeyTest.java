package com.corvane.qel.deployer.modburn;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/**
 * The SSH set-up methods of Switch from Java: the known_hosts file, the host-key policy, the
 * look at a console's host key without a login, and SSH addresses in updates that end before
 * any login.
 */
public class HostKeyTest {
    private Path folder;

    @Before
    public void startLibrary() throws IOException {
        Switch.platform_init();
        Switch.setAppLogger(new CollectingLogger());
        folder = Files.createTempDirectory("modburn-host-keys");
        Switch.setKnownHostsFile(folder.resolve("known_hosts").toString());
    }

    @After
    public void restore() throws IOException {
        Switch.setKnownHostsFile(null);
        Switch.setHostKeyPolicy(Switch.HOST_KEY_STRICT);
        Files.deleteIfExists(folder.resolve("known_hosts"));
        Files.deleteIfExists(folder);
    }

    @Test
    public void policiesOutsideTheTwoAreRefused() {
        Object[][] rows = {{Switch.HOST_KEY_STRICT, true}, {Switch.HOST_KEY_ACCEPT_NEW, true}, {2, false}, {-1, false}};
        for (Object[] r : rows) {
            try {
                Switch.setHostKeyPolicy((Integer) r[0]);
                assertTrue("policy " + r[0] + " was taken", (Boolean) r[1]);
            } catch (IllegalArgumentException e) {
                assertTrue("policy " + r[0] + " was refused", !(Boolean) r[1]);
                assertTrue(e.getMessage(), e.getMessage().contains("HOST_KEY_STRICT"));
            }
        }
    }

    @Test
    public void hostKeyChecksThatEndBeforeAnyKey() throws IOException {
        // A port that takes connections and says nothing, and one that takes none.
        int refusing;
        try (ServerSocket closed = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            refusing = closed.getLocalPort();
        }
        try (ServerSocket silent = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            // address, state, part of the reason
            Object[][] rows = {
                {"10.0.0.7", "invalid", "no ssh:// address"},
                {"ssh://", "invalid", "no ssh:// address"},
                {null, "invalid", "no ssh:// address"},
                {"ssh://127.0.0.1:" + refusing, "unreachable", "cannot connect to [127.0.0.1]:" + refusing},
                {"ssh://127.0.0.1:" + silent.getLocalPort(), "unreachable", "SSH connection to"},
            };
            for (Object[] r : rows) {
                long start = System.nanoTime();
                String[] found = Switch.checkHostKey((String) r[0], 1000);
                long millis = (System.nanoTime() - start) / 1_000_000;
                String what = String.valueOf(r[0]);
                assertEquals(what, 3, found.length);
                assertEquals(what + ": " + found[2], r[1], found[0]);
                assertEquals(what, "", found[1]);
                assertTrue(what + ": " + found[2], found[2].contains((String) r[2]));
                assertTrue(what + ": took " + millis + " ms", millis < 5000);
            }
        }
        assertTrue("nothing is written to known_hosts", !Files.exists(folder.resolve("known_hosts")));
    }

    @Test
    public void sshAddressesInUpdates() {
        String ftp = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
        // family, address, expected code, part of the message
        Object[][] rows = {
            {Switch.VELTRA, "ssh://10.0.0.7", -4, "this console has no SSH"},
            {Switch.BROCADE, "ssh://10.0.0.7:99999", -4, "Invalid switch hostname/ip address"},
            {Switch.BROCADE, "ssh://127.0.0.1:1", -11, "cannot connect to [127.0.0.1]:1"},
        };
        for (Object[] r : rows) {
            String tftp = "tftp://10.0.0.9/fw/image.bin";
            Switch sw = new Switch((Integer) r[0], (String) r[1], "admin", "Pw-Hk4-Zt9", 1);
            try {
                sw.update((Integer) r[0] == Switch.VELTRA ? tftp : ftp, false, 0);
                fail(r[1] + ": no exception");
            } catch (SwitchException e) {
                assertEquals(r[1] + ": " + e.getMessage(), (int) (Integer) r[2], e.getCode());
                assertTrue(e.getMessage(), e.getMessage().contains((String) r[3]));
                assertTrue(e.getMessage(), !e.getMessage().contains("Pw-Hk4-Zt9"));
            }
        }
    }
}
