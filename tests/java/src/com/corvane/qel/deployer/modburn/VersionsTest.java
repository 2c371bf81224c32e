package com.corvane.qel.deployer.modburn;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.corvane.qel.deployer.modburn.tool.bridge.Codes;
import com.corvane.qel.deployer.modburn.tool.bridge.Family;
import com.corvane.qel.deployer.modburn.tool.bridge.Job;
import com.corvane.qel.deployer.modburn.tool.bridge.LibraryBackend;
import com.corvane.qel.deployer.modburn.tool.bridge.LogRouter;
import com.corvane.qel.deployer.modburn.tool.fleet.VerifiedUpdate;
import com.corvane.qel.deployer.modburn.tool.fleet.WaitBack;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * Every family's versions through Java, against its simulated console: readVersions at debug
 * levels 0 and 2; a verified update with its restart, after which the new version reads back; the
 * same with an image that does not take, which is UNCHANGED; and a switch that already runs the
 * expected version, on which nothing but the listing is typed. Each family runs on three
 * switches of its own, all families at once.
 */
public class VersionsTest {
    private static final String PASSWORD = "Sw1tch-Pw";
    private static final String FTP = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
    private static final String TFTP = "tftp://10.0.0.9/fw/image.bin";

    @Rule
    public TemporaryFolder tmp = new TemporaryFolder();

    /**
     * A family's update with a restart (its own reset, or one the switch makes by itself), the
     * version it runs and the version its image installs.
     */
    record Row(Family family, String scenario, String url, boolean reboot, int modifier, String running,
               String installed) {
    }

    static final Row[] ROWS = {
        new Row(Family.BROCADE, "brocade/success-reboot.scn", FTP, true, 0, "v9.9.9-sim", "image"),
        new Row(Family.CISCO_IOS, "cisco/success-reboot.scn", FTP, true, 0, "12.2(99)SIM", "image"),
        new Row(Family.VELTRA, "veltra/success-yes.scn", TFTP, false, 0, "3.2.7", "image"),
        new Row(Family.INTEL, "intel/success-reboot.scn", TFTP, true, 0, "9.9.9-sim", "image"),
        new Row(Family.SAS, "sas/success.scn", TFTP, false, 1, "3.2.1-sim", "image"),
        new Row(Family.NORTEL, "nortel/success-ftp.scn", FTP, true, 0, "9.9.9", "image"),
        new Row(Family.CISCO_FC, "ciscofc/os-tftp-reload.scn", TFTP, true, 0, "3.3(1a)", "image"),
        new Row(Family.TOPSPIN, "topspin/success-reboot.scn",
            "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/TopspinOS-2.4.0-build123.img", true, 0, "TopspinOS-2.3.0/build100",
            "TopspinOS-2.4.0/build123"),
        new Row(Family.QLOGIC, "qlogic/success-reboot.scn", FTP, true, 0, "V9.9.9.9-sim", "image"),
        new Row(Family.MCDATA, "mcdata/success-reboot.scn", FTP, true, 0, "V9.9.9.9-sim", "image"),
        new Row(Family.IB_BRIDGE, "ibbridge/success-reboot.scn", FTP, true, 0, "9.9.9-sim", "image"),
    };

    /** What one family's three switches came to. */
    static final class Played {
        volatile String[] debug0;
        volatile String[] debug2;
        volatile VerifiedUpdate.Proof restarted;
        volatile VerifiedUpdate.Proof notTaken;
        volatile VerifiedUpdate.Proof current;
        volatile List<String> listingTyped;
        volatile List<String> currentTyped;
        final StringBuffer log = new StringBuffer();
    }

    /** One switch of a family, played on its own thread. */
    interface Part {
        void play(Row row, String address, Played p) throws Exception;
    }

    @Test
    public void everyFamilyListsItsVersionsAndProvesItsUpdate() throws Exception {
        LibraryBackend library = new LibraryBackend();
        LogRouter router = new LogRouter(null);
        library.open(router, 0);
        Part[] parts = {this::restarted, this::notTaken, this::current};
        ExecutorService pool = Executors.newFixedThreadPool(ROWS.length * parts.length);
        List<Played> played = new ArrayList<>();
        List<Future<?>> futures = new ArrayList<>();
        for (int i = 0; i < ROWS.length; i++) {
            Row row = ROWS[i];
            Played p = new Played();
            played.add(p);
            for (int k = 0; k < parts.length; k++) {
                Part part = parts[k];
                String address = "127.206." + (i + 1) + "." + (k + 1);
                futures.add(pool.submit(() -> {
                    router.attach(p.log::append);
                    try {
                        part.play(row, address, p);
                    } finally {
                        router.detach();
                    }
                    return null;
                }));
            }
        }
        pool.shutdown();
        // Every switch ends before any check: a failed check must leave no simulator running.
        for (Future<?> f : futures) {
            f.get(150, TimeUnit.SECONDS);
        }
        for (int i = 0; i < ROWS.length; i++) {
            Row row = ROWS[i];
            String what = row.family().displayName;
            Played p = played.get(i);
            List<String> listed = Arrays.asList(p.debug0);
            assertFalse(what, listed.isEmpty());
            assertEquals(what + ": debug level 2 lists the same", listed, Arrays.asList(p.debug2));
            assertTrue(what + ": " + listed, listed.stream().anyMatch(v -> v.contains(row.running())));

            assertEquals(what + ": " + p.restarted.result(), VerifiedUpdate.Outcome.VERIFIED, p.restarted.outcome());
            assertEquals(what, listed, p.restarted.before());
            List<String> changed = changed(p.restarted.before(), p.restarted.after());
            assertFalse(what + ": the new version reads back", changed.isEmpty());
            changed.forEach(v -> assertTrue(what + ": " + v, v.contains(row.installed())));

            assertEquals(what + ": " + p.notTaken.result(), VerifiedUpdate.Outcome.UNCHANGED, p.notTaken.outcome());
            assertEquals(what, Codes.UNCHANGED, p.notTaken.result().code());
            assertEquals(what, listed, p.notTaken.before());
            assertEquals(what, listed, p.notTaken.after());

            assertEquals(what, VerifiedUpdate.Outcome.CURRENT, p.current.outcome());
            assertEquals(what + ": nothing but the listing typed", p.listingTyped, p.currentTyped);
            assertFalse(what, p.log.toString().contains(PASSWORD));
        }
    }

    /** readVersions fails as update does: the same codes, the same error text. */
    @Test
    public void aFailedListingThrowsAsAnUpdateDoes() throws Exception {
        Object[][] rows = {
            // switch type, address, scenario (null: none reached), modifier, code, exact message
            {Switch.BROCADE, "127.206.30.1", "brocade/login-incorrect.scn", 1, -19,
                "Error: Brocade switch=127.206.30.1: Switch login failed (IO_BAD_SWITCH_LOGIN) \n"
                    + "SWITCH TEXT=\n\"login\nPassword\nLogin incorrect\r\n\""},
            {Switch.BROCADE, null, null, 1, -4, "Error: Brocade switch=Unknown switch: Invalid switch hostname/ip address (IO_INV_IP)"},
            {Switch.SAS, "127.206.30.2", null, 4, -10,
                "Error: SASSwitch switch=127.206.30.2: Invalid modifier (IO_INV_MOD)"},
            {0, "127.206.30.3", null, 1, -99, Native.NOT_IMPLEMENTED},
        };
        for (Object[] r : rows) {
            SimulatedSwitch sim = r[2] == null ? null : new SimulatedSwitch((String) r[1], (String) r[2]);
            try {
                new Switch((Integer) r[0], (String) r[1], "admin", PASSWORD, 0).readVersions((Integer) r[3]);
                throw new AssertionError(r[1] + ": no exception");
            } catch (SwitchException e) {
                assertEquals(r[1] + ": " + e.getMessage(), (int) (Integer) r[4], e.getCode());
                assertEquals((String) r[5], e.getMessage());
            } finally {
                if (sim != null) {
                    sim.close();
                }
            }
        }
    }

    /** readVersions at debug levels 0 and 2, then a verified update with its restart. */
    @SuppressWarnings("try")  // the switch only needs to run meanwhile
    private void restarted(Row row, String address, Played p) throws Exception {
        Path transcript = tmp.newFile().toPath();
        try (SimulatedSwitch sim = new SimulatedSwitch(address, row.scenario(),
                List.of("--option", "reboot-down-ms 1000", "--transcript", transcript.toString()))) {
            p.debug0 = sw(row, address, 0).readVersions();
            p.debug2 = sw(row, address, 2).readVersions(row.modifier() == 0 ? 1 : row.modifier());
            p.restarted = proven(library(), false).run(job(row, address), null, new VerifiedUpdate.Steps() { });
        }
        p.listingTyped = typed(transcript).get(0);
    }

    /** A verified update whose image does not take. */
    @SuppressWarnings("try")  // the switch only needs to run meanwhile
    private void notTaken(Row row, String address, Played p) throws Exception {
        try (SimulatedSwitch sim = new SimulatedSwitch(address, row.scenario(),
                List.of("--option", "reboot-down-ms 1000", "--option", "image-not-taken"))) {
            p.notTaken = proven(library(), false).run(job(row, address), row.installed(), new VerifiedUpdate.Steps() { });
        }
    }

    /** A switch that runs the expected version, left alone. */
    private void current(Row row, String address, Played p) throws Exception {
        Path transcript = tmp.newFile().toPath();
        try (SimulatedSwitch sim = new SimulatedSwitch(address, row.scenario(),
                List.of("--once", "--transcript", transcript.toString()))) {
            p.current = proven(library(), true).run(job(row, address), row.running(), new VerifiedUpdate.Steps() { });
            sim.waitFor();  // the transcript is whole once the session is over
        }
        p.currentTyped = typed(transcript).get(0);
    }

    /** The library behind Switch, which the test has set up. */
    private static LibraryBackend library() {
        return new LibraryBackend();
    }

    private static Switch sw(Row row, String address, int debugLevel) {
        return new Switch(row.family().code, address, "admin", PASSWORD, debugLevel);
    }

    private static Job job(Row row, String address) {
        return new Job(address, 0, row.family(), address, "admin", PASSWORD, row.url(), row.reboot(), row.modifier(), 1);
    }

    /** Verification with a short wait: the consoles are down for a second after a restart. */
    private static VerifiedUpdate proven(LibraryBackend library, boolean skipCurrent) {
        return new VerifiedUpdate(library, WaitBack.of(Duration.ofSeconds(30), 100), true, skipCurrent);
    }

    /** The lines after that differ from those of before, line by line. */
    private static List<String> changed(List<String> before, List<String> after) {
        List<String> out = new ArrayList<>();
        for (int i = 0; i < after.size(); i++) {
            if (i >= before.size() || !after.get(i).equals(before.get(i))) {
                out.add(after.get(i));
            }
        }
        return out;
    }

    /** The typed lines of each session of a simulator's transcript, as it wrote them. */
    private static List<List<String>> typed(Path transcript) throws Exception {
        List<List<String>> sessions = new ArrayList<>();
        for (String line : Files.readAllLines(transcript, StandardCharsets.ISO_8859_1)) {
            if (line.startsWith("= session ")) {
                sessions.add(new ArrayList<>());
            } else if (line.startsWith("< ") && !sessions.isEmpty()) {
                sessions.get(sessions.size() - 1).add(line.substring(2));
            }
        }
        assertNotEquals(transcript + " holds no session", 0, sessions.size());
        return sessions;
    }
}
