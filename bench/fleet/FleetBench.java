package modburn.bench;

import com.corvane.qel.deployer.modburn.Switch;
import com.corvane.qel.deployer.modburn.SwitchException;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * N updates at once in one JVM through libmodburn.so, against N simulated consoles served by one
 * switchsim process, for N = 1, 50, 200, 1000 (or what --sizes says) and each family asked for.
 * Prints, per family and N: whether every update succeeded and every log stayed whole, the wall
 * time against one update's, the CPU time per update (this JVM's and the simulator's), the JVM's
 * resident memory, the native (malloc) memory per update beyond what a parked thread costs, and
 * the descriptors in use at the peak. Then, per family, one update's time against its floor: the
 * waits the dialogue itself imposes (100 ms before every exchange, the 250 ms gap that ends every
 * console line without a line end, the pauses of the family and of the console's scenario).
 *
 * <pre>
 * java -Djava.library.path=build/src:build/bench/fleet -cp build/java/modburn.jar:build/bench/fleet/fleet-bench.jar \
 *     modburn.bench.FleetBench --switchsim build/sim/switchsim --scenarios sim/scenarios [--families brocade,cisco]
 *     [--sizes 1,50,200,1000] [--singles 5]
 * </pre>
 */
public final class FleetBench {
    static final String PASSWORD = "Sw1tch-Pw";
    static final String FTP_URL = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
    static final String TFTP_URL = "tftp://10.0.0.9/fw/image.bin";
    static final String[] SECRETS = {PASSWORD, "Ftp-9ass"};
    static final int DEBUG_LEVEL = 1;
    static final long MS = 1_000_000L;

    private static native long mallocInUse();

    /** A family as the benchmark plays it: its normal update and the pauses its dialogue makes. */
    record Family(String name, int type, String scenario, boolean reboot, int modifier, String url,
                  int pauseMs) {
    }

    static final List<Family> FAMILIES = List.of(
        new Family("brocade", Switch.BROCADE, "brocade/success-reboot.scn", true, 0, FTP_URL, 0),
        new Family("cisco", Switch.CISCO, "cisco/success-reboot.scn", true, 0, FTP_URL, 0),
        new Family("veltra", Switch.VELTRA, "veltra/success-yes.scn", false, 0, TFTP_URL, 0),
        new Family("intel", Switch.INTEL, "intel/success-reboot.scn", true, 0, TFTP_URL, 0),
        new Family("sas", Switch.SAS, "sas/success.scn", false, 1, TFTP_URL, 0),
        new Family("nortel", Switch.NORTEL, "nortel/success-ftp.scn", true, 0, FTP_URL, 0),
        // The reload's confirmation is followed by a 2 s pause, the bridge's reboot by 1 s.
        new Family("ciscofc", Switch.CISCO_FC, "ciscofc/os-tftp-reload.scn", true, 0, TFTP_URL, 2000),
        new Family("topspin", Switch.TOPSPIN, "topspin/success-reboot.scn", true, 0,
            "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/TopspinOS-2.4.0-build123.img", 0),
        new Family("qlogic", Switch.QLOGIC, "qlogic/success-reboot.scn", true, 0, FTP_URL, 0),
        new Family("mcdata", Switch.MCDATA, "mcdata/success.scn", false, 0, FTP_URL, 0),
        new Family("ibbridge", Switch.IB_BRIDGE, "ibbridge/success-reboot.scn", true, 0, FTP_URL, 1000));

    // ---- the log: each update's entries, kept on the thread that runs it ----

    static final ThreadLocal<List<String>> ENTRIES = new ThreadLocal<>();
    static final AtomicInteger STRAY = new AtomicInteger();

    /** The library's logger: an entry goes to the list of the update running on the calling thread. */
    public static final class Router implements Switch.AppLogger {
        @Override
        public void log(String line) {
            List<String> mine = ENTRIES.get();
            if (mine == null) {
                if (STRAY.getAndIncrement() < 3) {
                    System.err.print("FleetBench: an entry from " + Thread.currentThread().getName() + ": " + line);
                }
            } else {
                mine.add(line);
            }
        }
    }

    static final Pattern HANDLE = Pattern.compile(":\\d+:");

    /** An update's log with what may differ between two runs of one scenario made the same. */
    static List<String> normalized(List<String> entries, String address) {
        List<String> out = new ArrayList<>(entries.size());
        for (String e : entries) {
            out.add(HANDLE.matcher(e.replace(address, "ADDR")).replaceAll(":H:"));
        }
        return out;
    }

    static final Pattern BENCH_ADDRESS = Pattern.compile("127\\.20\\.\\d+\\.\\d+");

    /**
     * Why a log is not whole, or null: every entry one line ending in a line end, no secret in it,
     * no other switch's address in it.
     */
    static String logFault(List<String> entries, String address) {
        for (String e : entries) {
            if (!e.endsWith("\n")) {
                return "an entry without its line end: " + e;
            }
            for (String s : SECRETS) {
                if (e.contains(s)) {
                    return "a password in the log";
                }
            }
            Matcher m = BENCH_ADDRESS.matcher(e);
            while (m.find()) {
                if (!m.group().equals(address)) {
                    return "another switch's entry: " + e.strip();
                }
            }
        }
        return null;
    }

    /**
     * How a log differs from the single update's (handles and addresses aside), or null: a
     * dialogue that read the console other than alone did (a line cut by the gap, say).
     */
    static String difference(List<String> entries, List<String> reference, String address) {
        List<String> mine = normalized(entries, address);
        if (mine.equals(reference)) {
            return null;
        }
        int i = 0;
        while (i < mine.size() && i < reference.size() && mine.get(i).equals(reference.get(i))) {
            i++;
        }
        return "the log differs from the single update's at entry " + i + " of " + mine.size() + "/"
            + reference.size() + ": " + (i < mine.size() ? mine.get(i).strip() : "(end)") + " / "
            + (i < reference.size() ? reference.get(i).strip() : "(end)");
    }

    // ---- the simulator ----

    /** One switchsim process serving a console per address, one session each. */
    static final class Sim implements AutoCloseable {
        final Process process;
        final List<String> said = Collections.synchronizedList(new ArrayList<>());
        final AtomicInteger completed = new AtomicInteger();
        final long cpuTicksAtStart;

        Sim(Path switchsim, Path scenarios, Path dir, List<String> addresses, String scenario)
                throws IOException, InterruptedException {
            StringBuilder conf = new StringBuilder();
            for (String a : addresses) {
                conf.append(a).append(":23 ").append(scenarios.resolve(scenario).toAbsolutePath()).append('\n');
            }
            Path confFile = dir.resolve("switches.conf");
            Files.writeString(confFile, conf);
            // Not --once: the process must outlive the sessions so that its CPU time can be read.
            process = new ProcessBuilder(switchsim.toString(), "--config", confFile.toString())
                .redirectErrorStream(true).start();
            BufferedReader r = new BufferedReader(new InputStreamReader(process.getInputStream(),
                StandardCharsets.UTF_8));
            int listening = 0;
            while (listening < addresses.size()) {
                String line = r.readLine();
                if (line == null) {
                    throw new IOException("switchsim ended before it listened: " + String.join("\n", said));
                }
                said.add(line);
                if (line.startsWith("switchsim: listening on ")) {
                    listening++;
                }
            }
            Thread drain = new Thread(() -> {
                try {
                    for (String line = r.readLine(); line != null; line = r.readLine()) {
                        if (line.endsWith(": completed")) {
                            completed.incrementAndGet();
                        } else {
                            said.add(line);
                        }
                    }
                } catch (IOException e) {
                    // the process ended
                }
            });
            drain.setDaemon(true);
            drain.start();
            cpuTicksAtStart = cpuTicks(process.pid());
        }

        long cpuNanos() {
            return (cpuTicks(process.pid()) - cpuTicksAtStart) * (1_000_000_000L / 100);
        }

        @Override
        public void close() {
            process.destroy();
            try {
                process.waitFor(10, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    /** User and system time of a process in clock ticks (100 per second), from /proc. */
    static long cpuTicks(long pid) {
        try {
            String stat = Files.readString(Path.of("/proc/" + pid + "/stat"));
            String[] f = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
            return Long.parseLong(f[11]) + Long.parseLong(f[12]);
        } catch (IOException | RuntimeException e) {
            return 0;
        }
    }

    // ---- what the process holds, sampled while updates run ----

    static final class Sampler {
        final AtomicLong peakRss = new AtomicLong();
        final AtomicLong peakFds = new AtomicLong();
        final AtomicLong peakMalloc = new AtomicLong();
        final boolean probe;
        volatile boolean running = true;
        final Thread thread;

        Sampler(boolean probe) {
            this.probe = probe;
            sample();
            thread = new Thread(() -> {
                while (running) {
                    sample();
                    try {
                        Thread.sleep(20);
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            }, "sampler");
            thread.setDaemon(true);
            thread.start();
        }

        void sample() {
            peakRss.accumulateAndGet(rssBytes(), Math::max);
            peakFds.accumulateAndGet(descriptors(), Math::max);
            if (probe) {
                peakMalloc.accumulateAndGet(mallocInUse(), Math::max);
            }
        }

        void stop() throws InterruptedException {
            running = false;
            thread.join();
            sample();
        }
    }

    static long rssBytes() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith("VmRSS:")) {
                    return Long.parseLong(line.replaceAll("[^0-9]", "")) * 1024;
                }
            }
        } catch (IOException e) {
            // not on Linux
        }
        return 0;
    }

    static long descriptors() {
        try (Stream<Path> fds = Files.list(Path.of("/proc/self/fd"))) {
            return fds.count() - 1;  // the listing's own
        } catch (IOException e) {
            return 0;
        }
    }

    static long processCpuNanos() {
        return ((com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean())
            .getProcessCpuTime();
    }

    // ---- one batch: N updates at once ----

    record Outcome(String address, long startNanos, long endNanos, int code, String error, List<String> log) {
    }

    record Batch(Family family, int n, List<Outcome> outcomes, long wallNanos, long cpuNanos, long simCpuNanos,
                 long simCompleted, long rssBefore, long rssPeak, long mallocAfter, long mallocPeak,
                 long fdsBefore, long fdsPeak) {
        long ok() {
            return outcomes.stream().filter(o -> o.code >= 0).count();
        }

        long medianNanos() {
            long[] d = outcomes.stream().mapToLong(o -> o.endNanos - o.startNanos).sorted().toArray();
            return d[d.length / 2];
        }

        long maxNanos() {
            return outcomes.stream().mapToLong(o -> o.endNanos - o.startNanos).max().orElse(0);
        }
    }

    static String address(int i) {
        return "127.20." + (i / 250) + "." + (i % 250 + 1);
    }

    static boolean probe = true;

    static Batch runBatch(Path switchsim, Path scenarios, Family f, int n) throws Exception {
        List<String> addresses = new ArrayList<>();
        for (int i = 0; i < n; i++) {
            addresses.add(address(i));
        }
        Path dir = Files.createTempDirectory("fleet-bench");
        try (Sim sim = new Sim(switchsim, scenarios, dir, addresses, f.scenario())) {
            System.gc();
            final Outcome[] outcomes = new Outcome[n];
            CyclicBarrier gate = new CyclicBarrier(n + 1);
            List<Thread> threads = new ArrayList<>();
            for (int i = 0; i < n; i++) {
                final int k = i;
                Thread t = new Thread(() -> outcomes[k] = updateOne(f, addresses.get(k), gate), "update-" + i);
                threads.add(t);
            }
            long rssBefore = rssBytes();
            long fdsBefore = descriptors();
            for (Thread t : threads) {
                t.start();
            }
            gate.await(120, TimeUnit.SECONDS);
            long cpu0 = processCpuNanos();
            long sim0 = sim.cpuNanos();
            long t0 = System.nanoTime();
            Sampler sampler = new Sampler(probe);
            for (Thread t : threads) {
                t.join();
            }
            long wall = System.nanoTime() - t0;
            sampler.stop();
            long cpu = processCpuNanos() - cpu0;
            // What the updates held is measured against what is left once they have all ended (their
            // threads gone), so that what the VM keeps for itself meanwhile (the JIT's) is not counted.
            // A joined Java thread may still be ending natively (its thread-local data freed last).
            Thread.sleep(300);
            long mallocAfter = probe ? mallocInUse() : 0;
            // The simulator says a session completed once the client closed; wait for the last word.
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(15);
            while (sim.completed.get() < n && System.nanoTime() < deadline) {
                Thread.sleep(10);
            }
            long simCpu = sim.cpuNanos() - sim0;
            return new Batch(f, n, Arrays.asList(outcomes), wall, cpu, simCpu, sim.completed.get(), rssBefore,
                sampler.peakRss.get(), mallocAfter, sampler.peakMalloc.get(), fdsBefore, sampler.peakFds.get());
        } finally {
            try (Stream<Path> files = Files.list(dir)) {
                files.forEach(p -> p.toFile().delete());
            }
            Files.deleteIfExists(dir);
        }
    }

    static Outcome updateOne(Family f, String address, CyclicBarrier gate) {
        List<String> log = new ArrayList<>();
        ENTRIES.set(log);
        Switch sw = new Switch(f.type(), address, "admin", PASSWORD, DEBUG_LEVEL);
        int code = 0;
        String error = null;
        long start = 0;
        try {
            gate.await(120, TimeUnit.SECONDS);
            start = System.nanoTime();
            sw.update(f.url(), f.reboot(), f.modifier());
        } catch (SwitchException e) {
            code = e.getCode();
            error = e.getMessage();
        } catch (Exception e) {
            code = -1000;
            error = e.toString();
        } finally {
            ENTRIES.remove();
        }
        return new Outcome(address, start, System.nanoTime(), code, error, log);
    }

    /** What n parked threads cost in malloc'd and resident memory: the share of a thread itself. */
    record Idle(long mallocPerThread, long rssPerThread) {
    }

    static Idle idleThreads(int n) throws Exception {
        System.gc();
        CountDownLatch parked = new CountDownLatch(n);
        CountDownLatch release = new CountDownLatch(1);
        List<Thread> threads = new ArrayList<>();
        long malloc0 = probe ? mallocInUse() : 0;
        long rss0 = rssBytes();
        for (int i = 0; i < n; i++) {
            Thread t = new Thread(() -> {
                parked.countDown();
                try {
                    release.await();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            }, "idle-" + i);
            threads.add(t);
            t.start();
        }
        parked.await();
        Thread.sleep(100);
        long malloc1 = probe ? mallocInUse() : 0;
        long rss1 = rssBytes();
        release.countDown();
        for (Thread t : threads) {
            t.join();
        }
        return new Idle((malloc1 - malloc0) / n, (rss1 - rss0) / n);
    }

    // ---- the floor of one update ----

    static final Pattern CMD = Pattern.compile("modburn:io_cmd_resp:\\d+: cmd=");
    static final Pattern REC = Pattern.compile("telnet_readline:\\d+: REC: TEXT (\\d+) bytes: \"(.*)\"\\n",
        Pattern.DOTALL);
    static final Pattern NUL = Pattern.compile("rdline:\\d+: got NUL byte");
    static final Pattern FIRST_TIMEOUT = Pattern.compile("rdline:\\d+: recvtimeout TIMEOUT after (\\d+) usecs");

    /** The waits of one update, counted from its log at the TELNET trace level 2. */
    record Floor(int exchanges, int gapLines, long timeoutMicros, long scenarioMs, int pauseMs) {
        long nanos() {
            return exchanges * 100 * MS + gapLines * 250 * MS + timeoutMicros * 1000 + (scenarioMs + pauseMs) * MS;
        }
    }

    static Floor floor(Family f, List<String> traced, Path scenarios) throws IOException {
        int exchanges = 0;
        int gaps = 0;
        long timeouts = 0;
        boolean afterNul = false;
        for (String e : traced) {
            if (CMD.matcher(e).find()) {
                exchanges++;
            }
            Matcher m = REC.matcher(e);
            if (m.find()) {
                // A line ends at a line feed, at a NUL or at the buffer's end at once; otherwise the
                // library waited out the gap.
                int bytes = Integer.parseInt(m.group(1));
                if (!m.group(2).endsWith("\\n") && !afterNul && bytes < 9999) {
                    gaps++;
                }
                afterNul = false;
            }
            if (NUL.matcher(e).find()) {
                afterNul = true;
            }
            Matcher t = FIRST_TIMEOUT.matcher(e);
            if (t.find()) {
                timeouts += Long.parseLong(t.group(1));
            }
        }
        return new Floor(exchanges, gaps, timeouts, scenarioPauseBeyondExchange(scenarios.resolve(f.scenario())),
            f.pauseMs());
    }

    /**
     * The console's own pauses that the library cannot overlap: a pause in the answer to a typed
     * line runs while the library sleeps its 100 ms, so only what the pauses of one answer add up
     * to beyond 100 ms counts.
     */
    static long scenarioPauseBeyondExchange(Path scenario) throws IOException {
        List<Long> answers = new ArrayList<>();
        answers.add(0L);
        collectPauses(scenario, answers);
        return answers.stream().mapToLong(p -> Math.max(0, p - 100)).sum();
    }

    static void collectPauses(Path file, List<Long> answers) throws IOException {
        for (String raw : Files.readAllLines(file)) {
            String line = raw.strip();
            if (line.startsWith("include ")) {
                collectPauses(file.resolveSibling(line.substring(8).strip()), answers);
            } else if (line.equals("expect") || line.startsWith("expect ")) {
                answers.add(0L);
            } else if (line.matches("(pause|silence) \\d+")) {
                long ms = Long.parseLong(line.substring(line.indexOf(' ') + 1));
                answers.set(answers.size() - 1, answers.get(answers.size() - 1) + ms);
            }
        }
    }

    // ---- the program ----

    static String secs(long nanos) {
        return String.format(Locale.ROOT, "%.2f", nanos / 1e9);
    }

    public static void main(String[] args) throws Exception {
        Path switchsim = null;
        Path scenarios = null;
        List<String> families = List.of("brocade", "cisco");
        int[] sizes = {1, 50, 200, 1000};
        int singles = 5;
        for (int i = 0; i < args.length; i++) {
            String v = i + 1 < args.length ? args[i + 1] : "";
            switch (args[i]) {
                case "--switchsim" -> switchsim = Path.of(v);
                case "--scenarios" -> scenarios = Path.of(v);
                case "--families" -> families = v.equals("all")
                    ? FAMILIES.stream().map(Family::name).toList() : List.of(v.split(","));
                case "--sizes" -> sizes = Arrays.stream(v.split(",")).mapToInt(Integer::parseInt).toArray();
                case "--singles" -> singles = Integer.parseInt(v);
                default -> {
                    System.err.println("FleetBench: unknown argument " + args[i]);
                    System.exit(2);
                }
            }
            i++;
        }
        if (switchsim == null || scenarios == null) {
            System.err.println("FleetBench: --switchsim PATH and --scenarios DIR are needed");
            System.exit(2);
        }
        try {
            System.loadLibrary("fleetprobe");
        } catch (UnsatisfiedLinkError e) {
            probe = false;
            System.err.println("FleetBench: no libfleetprobe.so on java.library.path: no native memory figures");
        }
        Switch.platform_init();
        Switch.setAppLogger(new Router());
        STRAY.set(0);  // the logger's own opening line, from this thread

        List<String> rows = new ArrayList<>();
        List<String> floors = new ArrayList<>();
        List<String> faults = new ArrayList<>();
        int most = Arrays.stream(sizes).max().orElse(1);
        Idle idle = idleThreads(most);
        for (String name : families) {
            Family f = FAMILIES.stream().filter(x -> x.name().equals(name)).findFirst()
                .orElseThrow(() -> new IllegalArgumentException("no family " + name));
            // The floor: one update traced, its waits counted; then timed alone, a few times.
            Switch.setTelnetDebugLevel(2);
            Batch traced = runBatch(switchsim, scenarios, f, 1);
            Switch.setTelnetDebugLevel(0);
            Floor fl = floor(f, traced.outcomes().get(0).log(), scenarios);
            // A batch that is not counted, so that the VM's compiler has done most of its work (and
            // freed its memory) before anything is measured.
            runBatch(switchsim, scenarios, f, Math.min(50, most));
            List<Long> times = new ArrayList<>();
            List<String> reference = null;
            for (int r = 0; r < singles; r++) {
                Batch one = runBatch(switchsim, scenarios, f, 1);
                Outcome o = one.outcomes().get(0);
                if (o.code() < 0) {
                    faults.add(name + " single update failed: " + o.error());
                }
                times.add(o.endNanos() - o.startNanos());
                if (reference == null) {
                    reference = normalized(o.log(), o.address());
                }
            }
            Collections.sort(times);
            long single = times.get(times.size() / 2);
            floors.add(String.format(Locale.ROOT, "| %s | %s | %s | %.3f | %d | %d | %d |", name, secs(single),
                secs(fl.nanos()), (double) single / fl.nanos(), fl.exchanges(), fl.gapLines(),
                fl.scenarioMs() + fl.pauseMs() + fl.timeoutMicros() / 1000));
            for (int n : sizes) {
                Batch b = runBatch(switchsim, scenarios, f, n);
                int badLogs = 0;
                int differ = 0;
                int reported = 0;
                for (Outcome o : b.outcomes()) {
                    String logWhy = logFault(o.log(), o.address());
                    String diff = difference(o.log(), reference, o.address());
                    badLogs += logWhy != null ? 1 : 0;
                    differ += diff != null ? 1 : 0;
                    String why = o.code() < 0 ? "failed: " + o.error() : logWhy != null ? logWhy : diff;
                    if (why != null && reported++ < 3) {
                        faults.add(name + " N=" + n + " " + o.address() + ": " + why);
                    }
                }
                System.out.printf(Locale.ROOT,
                    "%s N=%d: %d ok, %d logs whole, %d as alone, wall %s s (single %s s), CPU %.1f ms/update%n",
                    name, n, b.ok(), n - badLogs, n - differ, secs(b.wallNanos()), secs(single),
                    b.cpuNanos() / 1e6 / n);
                System.out.flush();
                rows.add(row(b, single, idle, (n - badLogs) + " / " + (n - differ)));
            }
        }
        System.out.println();
        System.out.println("| family | N | succeeded | logs whole / as alone | wall s | wall / single | update median / max s"
            + " | CPU ms per update (JVM / sim) | JVM RSS MB (before / peak) | RSS KB per update"
            + " | native KB per update | descriptors (before / peak) |");
        System.out.println("|---|---|---|---|---|---|---|---|---|---|---|---|");
        rows.forEach(System.out::println);
        System.out.println();
        System.out.printf(Locale.ROOT, "A parked thread alone: %.1f KB malloc'd, %.1f KB resident (stack pages"
            + " and the VM's own share); the per-update figures above are net of it.%n",
            idle.mallocPerThread() / 1024.0, idle.rssPerThread() / 1024.0);
        System.out.println();
        System.out.println("| family | single update s (median) | floor s | ratio | exchanges (100 ms) |"
            + " lines ended by the gap (250 ms) | other pauses ms |");
        System.out.println("|---|---|---|---|---|---|---|");
        floors.forEach(System.out::println);
        if (STRAY.get() > 0) {
            faults.add(STRAY.get() + " log entries came from a thread that runs no update");
        }
        System.out.println();
        if (faults.isEmpty()) {
            System.out.println("every update succeeded and every log stayed whole");
        } else {
            System.out.println("FAULTS:");
            faults.forEach(x -> System.out.println("  " + x));
            System.exit(1);
        }
    }

    static String row(Batch b, long single, Idle idle, String logs) {
        int n = b.n();
        long rssPer = (b.rssPeak() - b.rssBefore()) / n - idle.rssPerThread();
        String nativePer = probe
            ? String.format(Locale.ROOT, "%.1f", ((b.mallocPeak() - b.mallocAfter()) / (double) n
                - idle.mallocPerThread()) / 1024.0)
            : "n/a";
        return String.format(Locale.ROOT, "| %s | %d | %d | %s | %s | %.2f | %s / %s | %.1f / %.1f | %d / %d | %d | %s | %d / %d |",
            b.family().name(), n, b.ok(), logs, secs(b.wallNanos()), (double) b.wallNanos() / single,
            secs(b.medianNanos()), secs(b.maxNanos()), b.cpuNanos() / 1e6 / n, b.simCpuNanos() / 1e6 / n,
            b.rssBefore() >> 20, b.rssPeak() >> 20, rssPer >> 10, nativePer, b.fdsBefore(), b.fdsPeak());
    }

    private FleetBench() {
    }
}
