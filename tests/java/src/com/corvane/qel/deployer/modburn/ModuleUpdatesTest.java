package com.corvane.qel.deployer.modburn;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.junit.Test;

/**
 * Updates of every family from Java through the library, against simulated consoles: one row per
 * scenario, its result code and the exception text it must throw. The rows run at once, each on
 * its own address and thread; every row's log (the entries written on its thread) is its own.
 */
public class ModuleUpdatesTest {
    private static final String FTP = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
    private static final String TFTP = "tftp://10.0.0.9/fw/image.bin";
    private static final String PASSWORD = "Sw1tch-Pw";

    /**
     * A row: code 0 for a success; for a failure either the exact exception text, or its head
     * ("Error: QLogic") and words the switch text must hold. logged: a line the row's log must
     * hold once. A null scenario: the request is refused before any switch is reached.
     */
    record Row(String what, int type, String address, String scenario, String url, boolean reboot, int modifier,
               int code, String exact, String head, String words, String logged) {
    }

    static Row ok(String what, int type, String address, String scenario, String url, boolean reboot,
            int modifier) {
        return new Row(what, type, address, scenario, url, reboot, modifier, 0, null, null, null, null);
    }

    static Row fails(String what, int type, String address, String scenario, String url, int modifier, int code,
            String exact) {
        return new Row(what, type, address, scenario, url, false, modifier, code, exact, null, null, null);
    }

    static Row failsWith(String what, int type, String address, String scenario, int code, String head,
            String words) {
        return new Row(what, type, address, scenario, FTP, false, 0, code, null, head, words, null);
    }

    static final Row[] ROWS = {
        ok("Brocade", Switch.BROCADE, "127.203.6.1", "brocade/success.scn", FTP, false, 0),
        ok("Cisco IOS", Switch.CISCO, "127.203.1.1", "cisco/success.scn", FTP, false, 0),
        ok("Nortel", Switch.NORTEL, "127.203.3.1", "nortel/both-offers.scn", FTP, false, 0),
        ok("Nortel falls back to a boot image", Switch.NORTEL, "127.203.3.2", "nortel/probe-fallback.scn", FTP,
            false, 0),
        ok("Cisco FC: an install that reboots the switch is a success without reload", Switch.CISCO_FC,
            "127.203.9.1", "ciscofc/os-autoreboot.scn", FTP, false, 0),
        ok("Topspin", Switch.TOPSPIN, "127.203.7.1", "topspin/any-file.scn", FTP, false, 0),
        ok("QLogic", Switch.QLOGIC, "127.203.4.1", "qlogic/success.scn", FTP, false, 0),
        ok("McData", Switch.MCDATA, "127.203.5.1", "mcdata/success.scn", FTP, false, 0),
        ok("IB bridge", Switch.IB_BRIDGE, "127.203.10.1", "ibbridge/success.scn", FTP, false, 0),
        ok("Intel with reset", Switch.INTEL, "127.203.8.1", "intel/success-reboot.scn", TFTP, true, 0),
        new Row("Intel microcontroller code returns normally", Switch.INTEL, "127.203.8.2", "intel/mcu.scn",
            "tftp://10.0.0.9/fw/mcu.hex", true, 0, 0, null, null, null,
            "intelflash:127.203.8.2: update success: STOP: switch powered down - needs manual restart\n"),
        ok("SAS storage module", Switch.SAS, "127.203.11.1", "sas/sm1.scn", TFTP, true, 2),

        fails("Brocade refused login", Switch.BROCADE, "127.203.6.2", "brocade/login-incorrect.scn", FTP, 0, -19,
            "Error: Brocade switch=127.203.6.2: Switch login failed (IO_BAD_SWITCH_LOGIN) \n"
                + "SWITCH TEXT=\n\"login\nPassword\nLogin incorrect\r\n\""),
        fails("Cisco IOS firewall", Switch.CISCO, "127.203.1.2", "cisco/firewall.scn", FTP, 0, -11,
            "Error: Cisco switch=127.203.1.2: Telnet connection error (IO_CONN_ERR) \n"
                + "SWITCH TEXT=\n\"Firewall: authenticate before using this console.\r\n\""),
        fails("Topspin refused login", Switch.TOPSPIN, "127.203.7.2", "topspin/login-invalid.scn", FTP, 0, -19,
            "Error: Topspin switch=127.203.7.2: Switch login failed (IO_BAD_SWITCH_LOGIN) \n"
                + "SWITCH TEXT=\n\"login\nPassword\nsim login\n\""),
        fails("Intel CRC failure", Switch.INTEL, "127.203.8.3", "intel/crc-failed.scn", TFTP, 0, -17,
            "Error: Intel switch=127.203.8.3: Bad file format/contents (IO_BAD_FILE) \nSWITCH TEXT=\n\""
                + "(Intel) transfer download>\n".repeat(5) + "Are you sure you want to start\n"
                + "TFTP code transfer starting\nFile failed CRC check\n\""),
        fails("SAS storage module missing", Switch.SAS, "127.203.11.2", "sas/sm2-not-installed.scn", TFTP, 3, -21,
            "Error: SASSwitch switch=127.203.11.2: Hardware is not installed (IO_NO_HARDWARE) \n"
                + "SWITCH TEXT=\n\"SM2 is not installed.\n\""),
        failsWith("QLogic refused login", Switch.QLOGIC, "127.203.4.2", "qlogic/login-incorrect.scn", -19,
            "Error: QLogic", "Login incorrect"),
        failsWith("McData refused FTP login", Switch.MCDATA, "127.203.5.2", "mcdata/password-login-failed.scn", -18,
            "Error: McData", "Login failed"),
        failsWith("IB bridge refused password", Switch.IB_BRIDGE, "127.203.10.2", "ibbridge/password-invalid.scn",
            -19, "Error: IBBridge", "Invalid password"),

        fails("Brocade refuses TFTP without a switch", Switch.BROCADE, "10.0.0.1", null, TFTP, 0, -8,
            "Error: Brocade switch=10.0.0.1: URL scheme/protocol not supported (IO_INV_URL_SCHEME)"),
        fails("Cisco IOS refuses no address without a switch", Switch.CISCO, null, null, FTP, 0, -4,
            "Error: Cisco switch=Unknown switch: Invalid switch hostname/ip address (IO_INV_IP)"),
        fails("McData refuses TFTP without a switch", Switch.MCDATA, "10.0.0.1", null, TFTP, 0, -8,
            "Error: McData switch=10.0.0.1: URL scheme/protocol not supported (IO_INV_URL_SCHEME)"),
    };

    /** The library's logger: each entry goes to the log of the row running on the calling thread. */
    public static final class RowLogger implements Switch.AppLogger {
        static final ThreadLocal<List<String>> CURRENT = new ThreadLocal<>();

        @Override
        public void log(String line) {
            List<String> mine = CURRENT.get();
            if (mine != null) {
                mine.add(line);
            }
        }
    }

    /** What came of a row. */
    static final class Played {
        final List<String> log = Collections.synchronizedList(new ArrayList<>());
        SwitchException thrown;
        Integer simStatus;
        String simOutput = "";
        Throwable trouble;

        int count(String line) {
            synchronized (log) {
                return (int) log.stream().filter(line::equals).count();
            }
        }
    }

    static void play(Row row, Played out) {
        RowLogger.CURRENT.set(out.log);
        Switch sw = new Switch(row.type(), row.address(), "admin", PASSWORD, 0);
        try {
            if (row.scenario() == null) {
                sw.update(row.url(), row.reboot(), row.modifier());
                return;
            }
            try (SimulatedSwitch sim = new SimulatedSwitch(row.address(), row.scenario())) {
                try {
                    sw.update(row.url(), row.reboot(), row.modifier());
                } finally {
                    out.simStatus = sim.waitFor();
                    out.simOutput = sim.output();
                }
            }
        } catch (SwitchException e) {
            out.thrown = e;
        } catch (Exception | Error e) {
            out.trouble = e;
        } finally {
            RowLogger.CURRENT.remove();
        }
    }

    @Test
    public void everyRowGivesItsCodeAndItsText() throws Exception {
        Switch.platform_init();
        Switch.setAppLogger(new RowLogger());
        List<Played> played = new ArrayList<>();
        List<Thread> threads = new ArrayList<>();
        for (Row row : ROWS) {
            Played p = new Played();
            played.add(p);
            Thread t = new Thread(() -> play(row, p), row.what());
            threads.add(t);
            t.start();
        }
        for (Thread t : threads) {
            t.join();
        }
        int refusedLines = 0;
        for (int i = 0; i < ROWS.length; i++) {
            Row row = ROWS[i];
            Played p = played.get(i);
            String what = row.what() + ": " + p.log;
            assertNull(what, p.trouble);
            if (row.code() == 0) {
                assertNull(what + (p.thrown == null ? "" : p.thrown.getMessage()), p.thrown);
                assertEquals(what + "\n" + p.simOutput, Integer.valueOf(0), p.simStatus);
                assertEquals(what, 1, p.count("update succeeded: switchType=" + row.type() + "\n"));
                if (row.logged() != null) {
                    assertEquals(what, 1, p.count(row.logged()));
                }
                continue;
            }
            SwitchException e = p.thrown;
            assertNotNull(what + ": the update did not throw", e);
            assertEquals(what, row.code(), e.getCode());
            String m = e.getMessage();
            if (row.exact() != null) {
                assertEquals(what, row.exact(), m);
            } else {
                assertTrue(what + m, m.startsWith(row.head() + " switch=" + row.address() + ": "));
                assertTrue(what + m, m.contains("SWITCH TEXT=\n\"") && m.contains(row.words()));
            }
            assertEquals(what, 1, p.count("update failed: error code=" + e.getCode() + " (errmsg=" + m + ")\n"));
            assertFalse(what, m.contains(PASSWORD));
            assertFalse(what, m.contains("Ftp-9ass"));
            if (row.scenario() == null) {
                refusedLines += p.log.size();
            }
        }
        assertTrue(refusedLines >= 3);
    }
}
