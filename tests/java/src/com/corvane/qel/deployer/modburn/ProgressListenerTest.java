package com.corvane.qel.deployer.modburn;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.Test;

/**
 * The progress listener of a Switch, through the library against simulated consoles: one row per
 * update, the stages it must tell in order, the values read from its console, and its outcome,
 * told last. The rows run at once, each on its own address and thread; a listener that throws
 * does not disturb its update.
 */
public class ProgressListenerTest {
    private static final String FTP = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
    private static final String TFTP = "tftp://10.0.0.9/fw/image.bin";
    private static final String PASSWORD = "Sw1tch-Pw";

    /** stages: the stages told, in order; measured: "kind value, ..." of the console's values. */
    record Row(String what, int type, String address, String scenario, String url, boolean reboot, int code,
               String stages, String measured, String outcomeStage, boolean throwing) {
    }

    static final Row[] ROWS = {
        new Row("Veltra percentages", Switch.VELTRA, "127.251.2.1", "veltra/success-yes.scn", TFTP, false, 0,
            "connect logConfigInfo update disconnect", "percent 12, percent 57, percent 100", "update", false),
        new Row("IB bridge percentages and its reboot", Switch.IB_BRIDGE, "127.251.10.1",
            "ibbridge/success-reboot.scn", FTP, true, 0, "connect logConfigInfo update reboot disconnect",
            "percent 50, percent 100", "reboot", false),
        new Row("Cisco IOS marks", Switch.CISCO, "127.251.1.1", "cisco/success.scn", FTP, false, 0,
            "connect logConfigInfo update disconnect", "marks 20", "update", false),
        new Row("Brocade refused login", Switch.BROCADE, "127.251.6.1", "brocade/login-incorrect.scn", FTP, false,
            -19, "connect disconnect", "", "connect", false),
        new Row("a family without a module", 0, "127.251.0.1", null, FTP, false, -99, "", "", "", false),
        new Row("a listener that throws at every event", Switch.VELTRA, "127.251.2.2", "veltra/success-yes.scn", TFTP,
            false, 0, "connect logConfigInfo update disconnect", "percent 12, percent 57, percent 100", "update",
            true),
    };

    /** One event as the listener got it, and on which thread. */
    record Event(String stage, String kind, long value, String text, Thread thread) {
    }

    static final class Played {
        final List<Event> events = Collections.synchronizedList(new ArrayList<>());
        final List<String> log = Collections.synchronizedList(new ArrayList<>());
        Thread thread;
        SwitchException thrown;
        Throwable trouble;
    }

    static void play(Row row, Played out) {
        ModuleUpdatesTest.RowLogger.CURRENT.set(out.log);
        out.thread = Thread.currentThread();
        Switch sw = new Switch(row.type(), row.address(), "admin", PASSWORD, 1);
        sw.setProgressListener((stage, kind, value, text) -> {
            out.events.add(new Event(stage, kind, value, text, Thread.currentThread()));
            if (row.throwing()) {
                throw new IllegalStateException("listener fails at " + kind);
            }
        });
        try {
            if (row.scenario() == null) {
                sw.update(row.url(), row.reboot(), 0);
                return;
            }
            try (SimulatedSwitch sim = new SimulatedSwitch(row.address(), row.scenario())) {
                try {
                    sw.update(row.url(), row.reboot(), 0);
                } finally {
                    sim.waitFor();
                }
            }
        } catch (SwitchException e) {
            out.thrown = e;
        } catch (Exception | Error e) {
            out.trouble = e;
        } finally {
            ModuleUpdatesTest.RowLogger.CURRENT.remove();
        }
    }

    @Test
    public void everyUpdateTellsItsStagesItsConsolesValuesAndItsOutcomeLast() throws Exception {
        Switch.platform_init();
        Switch.setAppLogger(new ModuleUpdatesTest.RowLogger());
        Map<Row, Played> played = new LinkedHashMap<>();
        List<Thread> threads = new ArrayList<>();
        for (Row row : ROWS) {
            Played p = new Played();
            played.put(row, p);
            Thread t = new Thread(() -> play(row, p), row.what());
            threads.add(t);
            t.start();
        }
        for (Thread t : threads) {
            t.join();
        }
        for (Map.Entry<Row, Played> e : played.entrySet()) {
            Row row = e.getKey();
            Played p = e.getValue();
            String what = row.what() + ": " + p.events;
            assertNull(what, p.trouble);
            assertEquals(what, row.code(), p.thrown == null ? 0 : p.thrown.getCode());
            List<String> stages = new ArrayList<>();
            List<String> measured = new ArrayList<>();
            Map<String, Long> lastPercent = new LinkedHashMap<>();
            for (int i = 0; i < p.events.size(); i++) {
                Event ev = p.events.get(i);
                assertSame(what, p.thread, ev.thread());
                assertEquals(what + " " + ev, i == p.events.size() - 1, ev.kind().equals(Switch.ProgressListener.OUTCOME));
                assertTrue(what, !ev.text().contains(PASSWORD) && !ev.text().contains("Ftp-9ass"));
                switch (ev.kind()) {
                    case Switch.ProgressListener.STAGE -> stages.add(ev.stage());
                    case Switch.ProgressListener.OUTCOME -> {
                        assertEquals(what, row.code(), ev.value());
                        assertEquals(what, row.outcomeStage(), ev.stage());
                        assertEquals(what, Switch.err2String(row.code()), ev.text());
                    }
                    case Switch.ProgressListener.PERCENT, Switch.ProgressListener.BYTES, Switch.ProgressListener.MARKS -> {
                        measured.add(ev.kind() + " " + ev.value());
                        if (ev.kind().equals(Switch.ProgressListener.PERCENT)) {
                            assertTrue(what, ev.value() >= lastPercent.getOrDefault(ev.stage(), 0L));
                            lastPercent.put(ev.stage(), ev.value());
                        }
                    }
                    default -> assertEquals(what, Switch.ProgressListener.LINE, ev.kind());
                }
            }
            assertEquals(what, row.stages(), String.join(" ", stages));
            assertEquals(what, row.measured(), String.join(", ", measured));
            long complaints;
            synchronized (p.log) {
                complaints = p.log.stream().filter(l -> l.startsWith("modburn:progress: the progress listener threw "
                    + "java.lang.IllegalStateException: listener fails at ")).count();
            }
            assertEquals(what + p.log, row.throwing() ? p.events.size() : 0, complaints);
        }
    }

    @Test
    public void aCheckTellsNothingAndANullListenerIsNone() {
        Switch.platform_init();
        List<String> told = Collections.synchronizedList(new ArrayList<>());
        Switch sw = new Switch(Switch.BROCADE, "10.0.0.1", "admin", PASSWORD, 0);
        sw.setProgressListener((stage, kind, value, text) -> told.add(kind));
        assertEquals(-8, sw.checkRequest(TFTP, false, 0));
        assertEquals(List.of(), told);
        assertEquals(-8, assertThrows(SwitchException.class, () -> sw.update(TFTP, false, 0)).getCode());
        assertEquals(List.of(Switch.ProgressListener.OUTCOME), told);
        sw.setProgressListener(null);
        assertNull(sw.getProgressListener());
        assertEquals(-8, assertThrows(SwitchException.class, () -> sw.update(TFTP, false, 0)).getCode());
        assertEquals(1, told.size());
    }
}
