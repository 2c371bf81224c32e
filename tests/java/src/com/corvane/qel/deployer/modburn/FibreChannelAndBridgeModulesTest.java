package com.corvane.qel.deployer.modburn;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import org.junit.Before;
import org.junit.Test;

/** QLogic, McData and IB bridge updates from Java through the library, against simulated consoles. */
public class FibreChannelAndBridgeModulesTest {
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

    private SwitchException fails(int type, String address, String scenario, int code, String head, String words)
            throws Exception {
        try (SimulatedSwitch sim = new SimulatedSwitch(address, scenario)) {
            SwitchException e = updateFails(new Switch(type, address, "admin", PASSWORD, 0), URL);
            sim.waitFor();
            assertEquals(code, e.getCode());
            assertTrue(e.getMessage(), e.getMessage().startsWith(head + " switch=" + address + ": "));
            assertTrue(e.getMessage(), e.getMessage().contains("SWITCH TEXT=\n\"") && e.getMessage().contains(words));
            String line = "update failed: error code=" + e.getCode() + " (errmsg=" + e.getMessage() + ")\n";
            assertEquals(1, logger.count(line));
            assertFalse(e.getMessage().contains(PASSWORD));
            assertFalse(e.getMessage().contains("Ftp-9ass"));
            return e;
        }
    }

    @Test
    public void qlogicUpdateSucceeds() throws Exception {
        succeeds(Switch.QLOGIC, "127.203.4.1", "qlogic/success.scn");
    }

    @Test
    public void qlogicRefusedLoginThrowsWithTheSwitchText() throws Exception {
        fails(Switch.QLOGIC, "127.203.4.2", "qlogic/login-incorrect.scn", -19, "Error: QLogic", "Login incorrect");
    }

    @Test
    public void mcdataUpdateSucceeds() throws Exception {
        succeeds(Switch.MCDATA, "127.203.5.1", "mcdata/success.scn");
    }

    @Test
    public void mcdataRefusedFtpLoginThrowsWithTheSwitchText() throws Exception {
        fails(Switch.MCDATA, "127.203.5.2", "mcdata/password-login-failed.scn", -18, "Error: McData", "Login failed");
    }

    @Test
    public void ibBridgeUpdateSucceeds() throws Exception {
        succeeds(Switch.IB_BRIDGE, "127.203.10.1", "ibbridge/success.scn");
    }

    @Test
    public void ibBridgeRefusedPasswordThrowsWithTheSwitchText() throws Exception {
        fails(Switch.IB_BRIDGE, "127.203.10.2", "ibbridge/password-invalid.scn", -19, "Error: IBBridge",
                "Invalid password");
    }

    @Test
    public void mcdataRefusesTftpWithoutASwitch() {
        SwitchException e = updateFails(new Switch(Switch.MCDATA, "10.0.0.1", "admin", PASSWORD, 0),
                "tftp://10.0.0.9/fw/image.bin");
        assertEquals(-8, e.getCode());
        assertEquals("Error: McData switch=10.0.0.1: URL scheme/protocol not supported (IO_INV_URL_SCHEME)",
                e.getMessage());
    }
}
