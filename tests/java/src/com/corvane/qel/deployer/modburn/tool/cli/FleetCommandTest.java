package com.corvane.qel.deployer.modburn.tool.cli;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.corvane.qel.deployer.modburn.tool.bridge.Job;
import com.corvane.qel.deployer.modburn.tool.fleet.DescriptorBudget;
import com.corvane.qel.deployer.modburn.tool.inventory.JsonTree;
import com.corvane.qel.deployer.modburn.tool.testing.FakeBackend;
import com.corvane.qel.deployer.modburn.tool.testing.ToolRun;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Stream;
import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** modburn fleet's rollouts end to end with the scripted library: options, summary, report, retry. */
public class FleetCommandTest {
    @Rule
    public TemporaryFolder tmp = new TemporaryFolder();

    private final FakeBackend backend = new FakeBackend();
    private ToolRun tool;
    private Path dir;

    private static final String[] SECRETS = {"sw-Secret1", "ftp-Secret2", "env-Secret3"};

    @Before
    public void setUp() throws Exception {
        dir = tmp.newFolder("work").toPath();
        Files.writeString(dir.resolve("pw"), "sw-Secret1\n");
        Files.writeString(dir.resolve("ftppw"), "ftp-Secret2\n");
        backend.pauseMillis = 5;
        tool = new ToolRun(dir, () -> backend);
        tool.env = Map.of("SW_PW", "env-Secret3");
    }

    /** Runs the tool afresh: out() and err() show this run only. */
    private int run(String... args) {
        tool.reset();
        return tool.run(args);
    }

    private String out() {
        return tool.out();
    }

    private String err() {
        return tool.err();
    }

    private static String ip(int i) {
        return "127.0.2." + i;
    }

    /** An inventory of n Brocade switches sw1..swN; a canary column when canaries are given. */
    private void inventory(String file, int n, int... canaries) throws Exception {
        StringBuilder b = new StringBuilder("family,address,user,password,url,url_password,name"
            + (canaries.length > 0 ? ",canary" : "") + "\n");
        for (int i = 1; i <= n; i++) {
            int me = i;
            b.append("brocade,").append(ip(i)).append(",admin,").append(i % 2 == 0 ? "env:SW_PW" : "file:pw")
                .append(",ftp://fw@10.9.9.9/fos/v9.bin,file:ftppw,sw").append(i);
            if (canaries.length > 0) {
                b.append(java.util.Arrays.stream(canaries).anyMatch(c -> c == me) ? ",yes" : ",");
            }
            b.append('\n');
        }
        Files.writeString(dir.resolve(file), b);
    }

    private JsonTree.JsonObject report(String file) throws Exception {
        String text = Files.readString(dir.resolve(file));
        for (String s : SECRETS) {
            assertFalse("a password in the report:\n" + text, text.contains(s));
        }
        return (JsonTree.JsonObject) JsonTree.parse(text);
    }

    @SuppressWarnings("unchecked")
    private static List<JsonTree.JsonObject> switches(JsonTree.JsonObject report) {
        return (List<JsonTree.JsonObject>) report.get("switches");
    }

    private void assertNoSecret(String... texts) {
        for (String t : texts) {
            for (String secret : SECRETS) {
                assertFalse("a password shows in:\n" + t, t.contains(secret));
            }
        }
    }

    @Test
    public void refusesBadRolloutOptions() throws Exception {
        inventory("inv.csv", 3);
        String[][] cases = {
            {"--canary", "0"}, {"--wave-size", "0"}, {"--max-failures", "0"}, {"--max-failures", "101%"},
            {"--max-failures", "some"}, {"--wave-pause", "5y"}, {"--wave-pause", "25h"},
        };
        for (String[] c : cases) {
            List<String> args = new ArrayList<>(List.of("fleet", "inv.csv", "--log-dir=logs"));
            args.addAll(List.of(c));
            assertEquals(String.join(" ", c) + ": " + err(), ExitStatus.USAGE, run(args.toArray(new String[0])));
            assertTrue(err(), err().startsWith("modburn: " + c[0]));
        }
        inventory("marked.csv", 3, 2);
        assertEquals(ExitStatus.USAGE, run("fleet", "marked.csv", "--canary", "1"));
        assertTrue(err(), err().contains("marks its canaries itself"));
        assertTrue(backend.started.isEmpty());
        assertFalse(Files.exists(dir.resolve("logs")));
    }

    /** A fleet under a descriptor limit: how many run at once, and what the tool says. */
    record Limit(String what, long limit, long open, int parallel, int switches, int atOnce, String says) {
    }

    @Test
    public void lowersTheParallelismToWhatTheDescriptorLimitAllows() throws Exception {
        Limit[] rows = {
            new Limit("the default limit, a thousand asked", 1024, 20, 1000, 400, 313,
                "--parallel 400 needs about 1264 descriptors (a session, a log file and one connection more per"
                    + " update), but this process may open 1024 and has 20 open"),
            new Limit("a raised limit", 20000, 20, 1000, 400, 400, null),
            new Limit("fewer switches than asked", 200, 20, 1000, 30, 30, null),
            new Limit("just enough", 20 + 64 + 3 * 30, 20, 30, 30, 30, null),
            new Limit("one short", 20 + 64 + 3 * 30 - 1, 20, 30, 30, 29, "running 29 at a time"),
            new Limit("not one fits", 100, 40, 8, 5, 0, "not even one update fits"),
        };
        backend.pauseMillis = 20;
        for (Limit row : rows) {
            inventory("inv.csv", row.switches());
            backend.started.clear();
            backend.maxRunning.set(0);
            tool.descriptors = new DescriptorBudget(row.limit(), row.open());
            int rc = run("fleet", "inv.csv", "--log-dir=logs-" + row.limit(), "--progress=plain",
                "--parallel=" + row.parallel());
            String what = row.what() + ":\n" + out() + err();
            if (row.atOnce() == 0) {
                assertEquals(what, ExitStatus.SETUP, rc);
                assertTrue(what, backend.started.isEmpty());
            } else {
                assertEquals(what, 0, rc);
                assertTrue(what, out().startsWith("modburn: " + row.switches() + " switches, " + row.atOnce()
                    + " at a time"));
                assertEquals(what, row.switches(), backend.started.size());
                assertTrue(what, backend.maxRunning.get() <= row.atOnce());
            }
            if (row.says() == null) {
                assertFalse(what, err().contains("descriptors"));
            } else {
                assertTrue(what, err().contains(row.says()));
            }
        }
    }

    @Test
    public void documentsTheRolloutOptionsInItsHelp() {
        PrintStream before = System.err;
        ByteArrayOutputStream warnings = new ByteArrayOutputStream();
        System.setErr(new PrintStream(warnings, true, StandardCharsets.UTF_8));
        try {
            assertEquals(0, run("fleet", "--help"));
        } finally {
            System.setErr(before);
        }
        for (String option : new String[] {"--canary=N", "--max-failures=N|P%", "--wave-size=N",
                "--wave-pause=DURATION", "--report=FILE", "--retry-from=REPORT", "(or P% of the",
                "4   the failure budget was spent", "5   a canary failed"}) {
            assertTrue(option + "\n" + out(), out().contains(option));
        }
        assertEquals("", warnings.toString(StandardCharsets.UTF_8));
    }

    /** One row: a rollout on the command line, which switches fail, and what the run must end in. */
    record Run(String what, int switches, int[] canaries, String options, int[] failing, int status,
               String outcome, String stopLine) {
    }

    @Test
    public void endsWithTheStatusAndSummaryOfHowTheRolloutStopped() throws Exception {
        Run[] runs = {
            new Run("canary then the rest", 5, new int[0], "--canary=2", new int[0], ExitStatus.OK, "ooooo", null),
            // The canaries run together: the second was running already and finishes.
            new Run("a failed canary", 5, new int[0], "--canary=2", new int[] {1}, ExitStatus.CANARY, "xo---",
                "stopped early: the canary sw1 failed; 3 switches not started"),
            new Run("a failed canary, one at a time", 5, new int[0], "--canary=2 --parallel=1", new int[] {1},
                ExitStatus.CANARY, "x----", "stopped early: the canary sw1 failed; 4 switches not started"),
            new Run("a marked canary fails", 5, new int[] {3}, "", new int[] {3}, ExitStatus.CANARY, "--x--",
                "stopped early: the canary sw3 failed; 4 switches not started"),
            new Run("the budget", 6, new int[0], "--max-failures=2 --parallel=1", new int[] {1, 2},
                ExitStatus.BUDGET, "xx----", "stopped early: the failure budget of 2 is spent; 4 switches not started"),
            new Run("the budget in percent", 6, new int[0], "--max-failures=20% --parallel=1", new int[] {2, 3},
                ExitStatus.BUDGET, "oxx---",
                "stopped early: the failure budget of 20% (2 failures) is spent; 3 switches not started"),
            new Run("failures within the budget", 4, new int[0], "--max-failures=3 --wave-size=2", new int[] {1},
                ExitStatus.SOME_FAILED, "xooo", null),
        };
        for (Run r : runs) {
            backend.codes.clear();
            backend.started.clear();
            backend.pauses.clear();
            for (int i : r.failing()) {
                backend.codes.put(ip(i), -15);
                // Slow enough that the updates started with it are running when it fails.
                backend.pauses.put(ip(i), 40L);
            }
            inventory("inv.csv", r.switches(), r.canaries());
            List<String> args = new ArrayList<>(List.of("fleet", "inv.csv", "--log-dir=logs", "--progress=plain"));
            if (!r.options().isEmpty()) {
                args.addAll(List.of(r.options().split(" ")));
            }
            assertEquals(r.what() + "\n" + out() + err(), r.status(), run(args.toArray(new String[0])));
            String o = out();
            StringBuilder outcome = new StringBuilder();
            for (int i = 1; i <= r.switches(); i++) {
                String row = o.lines().filter(l -> l.matches("sw\\d+\\s+Brocade\\s+.*")).toList()
                    .get(outcome.length());
                outcome.append(row.contains(" ok ") ? 'o' : row.contains("IO_FILE_NOT_FOUND") ? 'x'
                    : row.contains("not started") ? '-' : '?');
            }
            assertEquals(r.what() + "\n" + o, r.outcome(), outcome.toString());
            List<String> lines = o.lines().toList();
            String beforeCounts = lines.get(lines.size() - 2);
            if (r.stopLine() == null) {
                assertFalse(r.what() + "\n" + o, o.contains("stopped early"));
            } else {
                assertEquals(r.what() + "\n" + o, r.stopLine(), beforeCounts);
            }
            assertNoSecret(o, err());
        }
    }

    @Test
    public void showsThePhaseAndTheBudgetLeft() throws Exception {
        inventory("inv.csv", 5);
        backend.codes.put(ip(2), -15);
        backend.switchTexts.put(ip(2), "firmwaredownload -s ...\r\nChecking system settings...\r\n"
            + "Cannot download the firmware: the file was not found on the server.\r\nsw2:admin> ");
        assertEquals(ExitStatus.SOME_FAILED, run("fleet", "inv.csv", "--log-dir=logs", "--progress=plain",
            "--canary=1", "--wave-size=2", "--max-failures=3"));
        String o = out();
        String[] expected = {
            "modburn: canary phase: 1 switch (sw1); failure budget: 3 of 3 left",
            "modburn: wave 1 of 2: 2 switches (sw2, sw3); failure budget: 3 of 3 left",
            "sw2 (Brocade): failed in 0:00: IO_FILE_NOT_FOUND: Cannot download the firmware: the file was not "
                + "found on the server. (failure budget: 2 of 3 left)",
            "modburn: wave 2 of 2: 2 switches (sw4, sw5); failure budget: 2 of 3 left",
        };
        int at = -1;
        for (String e : expected) {
            int next = o.indexOf(e);
            assertTrue("missing or out of order: " + e + "\n" + o, next > at);
            at = next;
        }
        // The summary's detail is the switch's own words, not the code's text again.
        assertTrue(o, o.lines().anyMatch(l -> l.matches("sw2\\s+Brocade\\s+IO_FILE_NOT_FOUND\\s+0:00\\s+Cannot "
            + "download the firmware: the file was not found on the server\\.\\s+.*sw2\\.log")));
        assertFalse(o, o.contains("text of IO_FILE_NOT_FOUND"));
    }

    @Test
    public void reportsEveryKindOfResultWithoutAPassword() throws Exception {
        inventory("inv.csv", 5);
        backend.codes.put(ip(2), -15);
        // The switch echoes a password: the report masks it.
        backend.switchTexts.put(ip(2), "copy ftp://fw:ftp-Secret2@10.9.9.9/fos/v9.bin\r\n%Error: no such file "
            + "(login fw:ftp-Secret2)\r\nsw2#");
        backend.percents.put(ip(2), 57L);
        backend.codes.put(ip(3), -13);
        backend.codes.put(ip(4), -19);
        backend.leakPassword = true;
        int rc = run("fleet", "inv.csv", "--log-dir=logs", "--progress=plain", "--parallel=1", "--max-failures=3",
            "--report=report.json");
        assertEquals(err(), ExitStatus.BUDGET, rc);
        assertTrue(out(), out().contains("modburn: report written to " + dir.resolve("report.json")));
        JsonTree.JsonObject rep = report("report.json");
        assertEquals("modburn fleet", rep.get("tool"));
        assertEquals(List.of("modburn", "fleet", "inv.csv", "--log-dir=logs", "--progress=plain", "--parallel=1",
            "--max-failures=3", "--report=report.json"), rep.get("command"));
        assertEquals(dir.resolve("inv.csv").toString(), rep.get("inventory"));
        assertTrue(rep.get("started") instanceof String);
        assertTrue((String) rep.get("ended"), ((String) rep.get("ended")).compareTo((String) rep.get("started")) >= 0);
        assertEquals(Boolean.TRUE, rep.get("finished"));
        assertEquals("budget", rep.get("stopped"));
        assertEquals("the failure budget of 3 is spent", rep.get("why"));
        assertEquals(new BigDecimal(3), rep.get("failure_limit"));
        JsonTree.JsonObject counts = (JsonTree.JsonObject) rep.get("counts");
        assertEquals(List.of(1, 3, 1, 0), Stream.of("ok", "failed", "not_started", "running")
            .map(k -> ((BigDecimal) counts.get(k)).intValue()).toList());
        // name, result, code, detail, the stage it ended in and its console's progress there
        Object[][] rows = {
            {"sw1", "ok", 0, "", "update", null},
            {"sw2", "IO_FILE_NOT_FOUND", -15, "%Error: no such file (login fw:***********)", "update", "57%"},
            {"sw3", "IO_TIMEOUT", -13, "text of IO_TIMEOUT", "update", null},
            {"sw4", "IO_BAD_SWITCH_LOGIN", -19, "text of IO_BAD_SWITCH_LOGIN", "update", null},
            {"sw5", "not started", null, "the failure budget of 3 is spent", null, null},
        };
        List<JsonTree.JsonObject> sw = switches(rep);
        assertEquals(rows.length, sw.size());
        for (int i = 0; i < rows.length; i++) {
            JsonTree.JsonObject s = sw.get(i);
            assertEquals(rows[i][0], s.get("name"));
            String who = (String) rows[i][0];
            assertEquals(who, rows[i][1], s.get("result"));
            assertEquals(who, rows[i][2] == null ? null : new BigDecimal((Integer) rows[i][2]),
                s.get("code") == null ? null : new BigDecimal(s.get("code").toString()));
            assertEquals(who, rows[i][3], s.get("detail"));
            assertEquals(who, rows[i][4], s.get("stage"));
            assertEquals(who, rows[i][5], s.get("progress"));
            assertEquals(ip(i + 1), s.get("address"));
            assertEquals("Brocade", s.get("family"));
            assertEquals(new BigDecimal(i + 2), s.get("line"));
            if (rows[i][2] == null) {
                assertNull(who, s.get("log"));
                assertNull(who, s.get("elapsed_seconds"));
            } else {
                assertEquals(dir.resolve("logs").resolve("sw" + (i + 1) + ".log").toString(), s.get("log"));
                assertTrue(s.get("elapsed_seconds") instanceof BigDecimal);
            }
        }
        // Only the report itself is left in its folder: no temporary file.
        try (Stream<Path> files = Files.list(dir)) {
            assertEquals(List.of(), files.filter(p -> p.getFileName().toString().contains("report.json."))
                .map(Path::toString).toList());
        }
    }

    @Test
    public void theReportIsWholeDuringTheRunAndAfterCtrlC() throws Exception {
        inventory("inv.csv", 6);
        backend.codes.put(ip(1), -15);
        AtomicReference<String> midRun = new AtomicReference<>();
        backend.onStart = n -> {
            if (n == 3) {
                try {
                    midRun.set(Files.readString(dir.resolve("r.json")));
                } catch (Exception e) {
                    midRun.set("unreadable: " + e);
                }
                tool.interrupts.get(0).run();
            }
        };
        int rc = run("fleet", "inv.csv", "--log-dir=logs", "--progress=plain", "--parallel=1", "--report=r.json");
        assertEquals(out() + err(), ExitStatus.SOME_FAILED, rc);
        // While it ran: a whole document, not finished, with the two switches ended so far.
        JsonTree.JsonObject during = (JsonTree.JsonObject) JsonTree.parse(midRun.get());
        assertEquals(Boolean.FALSE, during.get("finished"));
        assertNull(during.get("ended"));
        List<Object> results = switches(during).stream().map(s -> s.get("result")).toList();
        assertEquals(List.of("IO_FILE_NOT_FOUND", "ok", "waiting", "waiting", "waiting", "waiting"), results);
        // After Ctrl-C: finished, the running switch ended, the rest not started for that reason.
        JsonTree.JsonObject after = report("r.json");
        assertEquals(Boolean.TRUE, after.get("finished"));
        assertEquals("interrupted", after.get("stopped"));
        assertEquals(List.of("IO_FILE_NOT_FOUND", "ok", "ok", "not started", "not started", "not started"),
            switches(after).stream().map(s -> s.get("result")).toList());
        assertEquals("stopped by Ctrl-C", switches(after).get(5).get("detail"));
    }

    @Test
    public void aLibraryThatWillNotStartLeavesAFinishedReport() throws Exception {
        inventory("inv.csv", 2);
        backend.openFails = true;
        assertEquals(ExitStatus.SETUP, run("fleet", "inv.csv", "--log-dir=logs", "--report=r.json"));
        JsonTree.JsonObject rep = report("r.json");
        assertEquals(Boolean.TRUE, rep.get("finished"));
        assertEquals("no library here", rep.get("why"));
        assertEquals(List.of("not started", "not started"), switches(rep).stream().map(s -> s.get("result")).toList());
        // A report that cannot be written at all: nothing starts.
        backend.openFails = false;
        assertEquals(ExitStatus.SETUP, run("fleet", "inv.csv", "--log-dir=logs", "--report=no/such/dir/r.json"));
        assertTrue(err(), err().contains("cannot write the report"));
        assertTrue(backend.started.isEmpty());
    }

    @Test
    public void retriesWhatFailedOrDidNotStart() throws Exception {
        inventory("inv.csv", 6);
        backend.codes.put(ip(2), -15);
        backend.codes.put(ip(3), -13);
        assertEquals(ExitStatus.BUDGET, run("fleet", "inv.csv", "--log-dir=logs", "--progress=plain",
            "--parallel=1", "--max-failures=2", "--report=first.json"));
        // sw1 ok, sw2 and sw3 failed, sw4..6 not started.
        backend.started.clear();
        backend.codes.clear();
        backend.codes.put(ip(5), -15);
        assertEquals(out() + err(), ExitStatus.SOME_FAILED, run("fleet", "inv.csv", "--log-dir=logs2",
            "--progress=plain", "--retry-from=first.json", "--report=second.json"));
        assertTrue(out(), out().startsWith("modburn: retrying 5 of 6 switches (1 succeeded in first.json)\n"));
        assertEquals(List.of("sw2", "sw3", "sw4", "sw5", "sw6"),
            backend.started.stream().map(Job::name).sorted().toList());
        // The new report carries the earlier success over, so a further retry knows every switch.
        JsonTree.JsonObject second = report("second.json");
        List<String> carried = new ArrayList<>();
        for (JsonTree.JsonObject s : switches(second)) {
            if (Boolean.TRUE.equals(s.get("carried_over"))) {
                carried.add(s.get("name") + " " + s.get("result"));
            }
        }
        assertEquals(List.of("sw1 ok"), carried);
        backend.started.clear();
        backend.codes.clear();
        assertEquals(ExitStatus.OK, run("fleet", "inv.csv", "--log-dir=logs3", "--progress=plain",
            "--retry-from=second.json", "--report=third.json"));
        assertEquals(List.of("sw5"), backend.started.stream().map(Job::name).toList());
        backend.started.clear();
        assertEquals(ExitStatus.OK, run("fleet", "inv.csv", "--log-dir=logs4", "--retry-from=third.json"));
        assertEquals("modburn: every switch of third.json succeeded; nothing to retry\n", out());
        assertTrue(backend.started.isEmpty());

        // Switches the report does not know are refused by name, and nothing starts.
        inventory("bigger.csv", 8);
        Files.writeString(dir.resolve("moved.csv"), Files.readString(dir.resolve("inv.csv"))
            .replace(ip(4) + ",", "10.1.1.4,"));
        // inventory, status, what stderr must say
        String[][] refused = {
            {"bigger.csv", "first.json does not know these 2 switches of bigger.csv: sw7 (line 8), sw8 (line 9)"},
            {"moved.csv", "first.json does not know this switch of moved.csv: sw4 (line 5, the report has it at "
                + ip(4) + ")"},
        };
        for (String[] r : refused) {
            assertEquals(r[0], ExitStatus.SETUP, run("fleet", r[0], "--log-dir=logs5", "--retry-from=first.json"));
            assertTrue(err(), err().contains(r[1]));
            assertTrue(err(), err().endsWith("modburn: nothing started\n"));
        }
        // Not a report, or no file at all.
        String[][] bad = {
            {"inv.csv", "is not a report of modburn fleet"},
            {"absent.json", "cannot be read"},
        };
        Files.writeString(dir.resolve("inv.json"), "[]");
        for (String[] b : bad) {
            assertEquals(b[0], ExitStatus.SETUP, run("fleet", "inv.csv", "--retry-from=" + (b[0].equals("inv.csv")
                ? "inv.json" : b[0])));
            assertTrue(err(), err().contains(b[1]));
        }
        assertTrue(backend.started.isEmpty());
    }
}
