package com.corvane.qel.deployer.modburn;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.logging.Handler;
import java.util.logging.Level;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import java.util.regex.Pattern;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * The library's lines through a logger of the platform's logging API, here java.util.logging:
 * one row per update, the records each level must hold (null: none at that level).
 */
public class SystemLoggerTest {
    private static final String PASSWORD = "Sw1tch-Pw";
    private static final String URL = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";

    /** warning, fine: patterns of the only WARNING record and of one FINE (DEBUG) record; info: one INFO record. */
    record Row(String what, int type, String address, String scenario, Pattern warning, Pattern fine,
               Pattern info) {
    }

    private static Pattern p(String regex) {
        return Pattern.compile(regex, Pattern.DOTALL);
    }

    static final Row[] ROWS = {
        new Row("a family without a module", 0, "10.0.0.1", null,
            p(Pattern.quote("update failed: error code=-99 (errmsg=SWITCH XXXFLASH NOT YET IMPLEMENTED)")), null,
            p(Pattern.quote("++++ Switch/MODBURN log AppLogger started"))),
        new Row("a console that refuses the connection", Switch.BROCADE, "127.204.6.2", null,
            p("update failed: error code=-11 \\(errmsg=Error: Brocade switch=127\\.204\\.6\\.2: .*"),
            p("telnet_open:\\d+: connect to [0-9.]+ port 23 failed, errno=111 \\(Connection refused\\)"),
            p("brocadeflash:connect:127\\.204\\.6\\.2: .*")),
        new Row("a simulated Brocade that succeeds", Switch.BROCADE, "127.204.6.1", "brocade/success.scn", null,
            p("telnet_open:\\d+: returns successfully"), p(Pattern.quote("update succeeded: switchType=6"))),
    };

    /** Keeps every record it is handed. */
    static final class Recorder extends Handler {
        final List<LogRecord> records = new ArrayList<>();

        @Override
        public synchronized void publish(LogRecord record) {
            records.add(record);
        }

        synchronized List<String> at(Level level) {
            List<String> texts = new ArrayList<>();
            for (LogRecord r : records) {
                if (r.getLevel() == level) {
                    texts.add(r.getMessage());
                }
            }
            return texts;
        }

        synchronized List<LogRecord> all() {
            return new ArrayList<>(records);
        }

        @Override
        public void flush() {
        }

        @Override
        public void close() {
        }
    }

    private static void play(Row row) throws Exception {
        Switch sw = new Switch(row.type(), row.address(), "admin", PASSWORD, 1);
        try {
            if (row.scenario() == null) {
                sw.update(URL, false, 0);
                return;
            }
            try (SimulatedSwitch sim = new SimulatedSwitch(row.address(), row.scenario())) {
                sw.update(URL, false, 0);
                assertEquals(row.what() + "\n" + sim.output(), 0, sim.waitFor());
            }
        } catch (SwitchException e) {
            // the WARNING record must tell it
        }
    }

    private static void assertOne(String what, List<String> texts, Pattern pattern) {
        if (pattern == null) {
            assertEquals(what + " " + texts, List.of(), texts);
            return;
        }
        assertTrue(what + " " + pattern + " in " + texts, texts.stream().anyMatch(t -> pattern.matcher(t).matches()));
    }

    @Rule
    public TemporaryFolder tmp = new TemporaryFolder();

    @Test
    public void eachLineReachesTheLoggerAtItsSourcesLevel() throws Exception {
        Switch.platform_init();
        // Lines while no logger is held go to a file, not as complaints to standard output.
        Switch.setLogFile(tmp.newFile("modburn.log").toString());
        Switch.setTelnetDebugLevel(1);
        for (Row row : ROWS) {
            Logger jul = Logger.getLogger("modburn.test." + row.what().replace(' ', '-'));
            jul.setUseParentHandlers(false);
            jul.setLevel(Level.ALL);
            Recorder recorder = new Recorder();
            jul.addHandler(recorder);
            Switch.setAppLogger(System.getLogger(jul.getName()));
            play(row);
            Switch.setAppLogger((System.Logger) null);

            String what = row.what() + ": ";
            List<String> warnings = recorder.at(Level.WARNING);
            assertEquals(what + warnings, row.warning() == null ? 0 : 1, warnings.size());
            assertOne(what + "WARNING", warnings, row.warning());
            assertOne(what + "FINE", recorder.at(Level.FINE), row.fine());
            assertOne(what + "INFO", recorder.at(Level.INFO), row.info());
            for (LogRecord r : recorder.all()) {
                assertEquals(what + r.getMessage(), jul.getName(), r.getLoggerName());
                assertFalse(what + "a line end in " + r.getMessage(), r.getMessage().endsWith("\n"));
                assertFalse(what + r.getMessage(), r.getMessage().contains(PASSWORD));
                assertTrue(what + r.getLevel(), List.of(Level.INFO, Level.WARNING, Level.FINE).contains(r.getLevel()));
            }
        }
        Switch.setTelnetDebugLevel(0);
    }
}
