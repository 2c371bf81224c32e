package com.corvane.qel.deployer.modburn;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import org.junit.Before;
import org.junit.Test;

/** Brocade and Cisco IOS updates from Java through the library, against simulated consoles. */
public class SwitchModulesTest {
    private static final String URL = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
    private static final String PASSWORD = ModuleRuns.PASSWORD;

    private final CollectingLogger logger = new CollectingLogger();

    @Before
    public void startLibrary() {
        Switch.platform_init();
        Switch.setAppLogger(logger);
    }

    private static SwitchException updateFails(Switch sw, String url) {
        return ModuleRuns.updateFails(sw, url);
    }

    private void succeeds(int type, String address, String scenario) throws Exception {
        ModuleRuns.succeeds(logger, type, address, scenario, URL, false, 0);
    }

    private SwitchException fails(int type, String address, String scenario) throws Exception {
        try (SimulatedSwitch sim = new SimulatedSwitch(address, scenario)) {
            SwitchException e = updateFails(new Switch(type, address, "admin", PASSWORD, 0), URL);
            sim.waitFor();
            String line = "update failed: error code=" + e.getCode() + " (errmsg=" + e.getMessage() + ")\n";
            assertEquals(1, logger.count(line));
            assertFalse(e.getMessage().contains(PASSWORD));
            return e;
        }
    }

    @Test
    public void brocadeUpdateSucceeds() throws Exception {
        succeeds(Switch.BROCADE, "127.203.6.1", "brocade/success.scn");
    }

    @Test
    public void brocadeRefusedLoginThrowsWithTheSwitchText() throws Exception {
        SwitchException e = fails(Switch.BROCADE, "127.203.6.2", "brocade/login-incorrect.scn");
        assertEquals(-19, e.getCode());
        assertEquals("Error: Brocade switch=127.203.6.2: Switch login failed (IO_BAD_SWITCH_LOGIN) \n"
                + "SWITCH TEXT=\n\"login\nPassword\nLogin incorrect\r\n\"", e.getMessage());
    }

    @Test
    public void ciscoUpdateSucceeds() throws Exception {
        succeeds(Switch.CISCO, "127.203.1.1", "cisco/success.scn");
    }

    @Test
    public void ciscoFirewallThrowsWithTheSwitchText() throws Exception {
        SwitchException e = fails(Switch.CISCO, "127.203.1.2", "cisco/firewall.scn");
        assertEquals(-11, e.getCode());
        assertEquals("Error: Cisco switch=127.203.1.2: Telnet connection error (IO_CONN_ERR) \n"
                + "SWITCH TEXT=\n\"Firewall: authenticate before using this console.\r\n\"", e.getMessage());
    }

    @Test
    public void parameterFailuresNeedNoSwitch() {
        SwitchException brocade = updateFails(new Switch(Switch.BROCADE, "10.0.0.1", "admin", PASSWORD, 0),
                "tftp://10.0.0.9/fw/image.bin");
        assertEquals(-8, brocade.getCode());
        assertEquals("Error: Brocade switch=10.0.0.1: URL scheme/protocol not supported (IO_INV_URL_SCHEME)",
                brocade.getMessage());
        SwitchException cisco = updateFails(new Switch(Switch.CISCO, null, "admin", PASSWORD, 0), URL);
        assertEquals(-4, cisco.getCode());
        assertEquals("Error: Cisco switch=Unknown switch: Invalid switch hostname/ip address (IO_INV_IP)",
                cisco.getMessage());
        assertTrue(logger.lines().size() >= 3);
    }

    @Test
    public void nortelUpdateSucceeds() throws Exception {
        succeeds(Switch.NORTEL, "127.203.3.1", "nortel/both-offers.scn");
    }

    @Test
    public void nortelFallsBackToABootImage() throws Exception {
        succeeds(Switch.NORTEL, "127.203.3.2", "nortel/probe-fallback.scn");
    }

    @Test
    public void ciscoFcInstallThatRebootsTheSwitchIsASuccessWithoutReload() throws Exception {
        succeeds(Switch.CISCO_FC, "127.203.9.1", "ciscofc/os-autoreboot.scn");
    }

    @Test
    public void topspinUpdateSucceeds() throws Exception {
        succeeds(Switch.TOPSPIN, "127.203.7.1", "topspin/any-file.scn");
    }

    @Test
    public void topspinRefusedLoginThrowsWithTheSwitchText() throws Exception {
        SwitchException e = fails(Switch.TOPSPIN, "127.203.7.2", "topspin/login-invalid.scn");
        assertEquals(-19, e.getCode());
        assertEquals("Error: Topspin switch=127.203.7.2: Switch login failed (IO_BAD_SWITCH_LOGIN) \n"
                + "SWITCH TEXT=\n\"login\nPassword\nsim login\n\"", e.getMessage());
    }
}
