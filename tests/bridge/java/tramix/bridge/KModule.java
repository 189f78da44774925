package tramix.bridge;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.Writer;
import java.io.OutputStreamWriter;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.Channels;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The kernel module stand-in as a test drives it: the host program started
 * at the socket path that the library's channel connects to (named by
 * TRAMIX_KMODULE_SOCKET), and its line-based control socket. Public for the
 * tests of the other channel libraries (tramix.oemhook).
 */
public final class KModule implements AutoCloseable {
    /** One message the module received, secure ones decrypted. */
    public static final class Rec {
        public int index;
        public boolean secure;
        public int type;
        public long seq;
        public long magic;
        public byte[] payload;

        @Override
        public String toString() {
            return "REC " + index + (secure ? " secure" : " plain") + " type=" + type + " seq=" + seq;
        }
    }

    private final Process process;
    private final SocketChannel control;
    private final BufferedReader in;
    private final Writer out;

    private KModule(Process process, SocketChannel control) {
        this.process = process;
        this.control = control;
        this.in = new BufferedReader(new InputStreamReader(Channels.newInputStream(control),
                StandardCharsets.US_ASCII));
        this.out = new OutputStreamWriter(Channels.newOutputStream(control), StandardCharsets.US_ASCII);
    }

    public static KModule start() throws IOException {
        String socket = System.getenv("TRAMIX_KMODULE_SOCKET");
        String program = System.getProperty("kmodule.standin");
        if (socket == null || socket.isEmpty() || program == null) {
            throw new IllegalStateException("TRAMIX_KMODULE_SOCKET and -Dkmodule.standin must be set");
        }
        Process p = new ProcessBuilder(program, socket)
                .redirectError(ProcessBuilder.Redirect.INHERIT)
                .start();
        BufferedReader stdout = new BufferedReader(new InputStreamReader(p.getInputStream(),
                StandardCharsets.US_ASCII));
        String line;
        while ((line = stdout.readLine()) != null && !line.equals("READY")) {
            // anything before READY is the program's own chatter
        }
        if (line == null) throw new IOException("kmodule_standin ended before READY");
        SocketChannel c = SocketChannel.open(UnixDomainSocketAddress.of(socket + ".ctl"));
        return new KModule(p, c);
    }

    /** Sends one command line and returns its reply line; an ERR reply fails the test. */
    public synchronized String command(String line) {
        try {
            out.write(line);
            out.write('\n');
            out.flush();
            String reply = in.readLine();
            if (reply == null) throw new AssertionError("stand-in closed its control socket");
            if (!reply.startsWith("OK")) throw new AssertionError(line + " -> " + reply);
            return reply;
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    public void reset() {
        command("RESET");
    }

    void event(String kind, int type, byte[] payload, String options) {
        command("EVENT " + kind + " " + type + " " + hex(payload) + (options.isEmpty() ? "" : " " + options));
    }

    void secureEvent(int type, byte[] payload) {
        event("secure", type, payload, "");
    }

    /** Waits (bounded) until at least n records exist; returns how many there are. */
    public int waitRecords(int n) {
        String reply = command("WAIT " + n + " 10000");
        return Integer.parseInt(reply.substring(3).trim());
    }

    public synchronized List<Rec> records() {
        try {
            out.write("RECORDS\n");
            out.flush();
            List<Rec> list = new ArrayList<>();
            String line;
            while ((line = in.readLine()) != null && !line.equals("END")) {
                if (line.startsWith("ERR")) throw new AssertionError("RECORDS -> " + line);
                list.add(parse(line));
            }
            return list;
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    /** The port ids of the channel sockets open at the module, one per open socket. */
    public synchronized List<Long> clients() {
        try {
            out.write("CLIENTS\n");
            out.flush();
            List<Long> ports = new ArrayList<>();
            String line;
            while ((line = in.readLine()) != null && !line.equals("END")) {
                if (!line.startsWith("PORT ")) throw new AssertionError("CLIENTS -> " + line);
                ports.add(Long.parseLong(line.split(" ")[1]));
            }
            return ports;
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    /** The records after waiting for at least n of them. */
    List<Rec> records(int n) {
        waitRecords(n);
        return records();
    }

    private static Rec parse(String line) {
        String[] f = line.split(" ");
        Rec r = new Rec();
        r.index = Integer.parseInt(f[1]);
        r.secure = f[2].equals("secure");
        for (int i = 3; i < f.length; i++) {
            String v = f[i];
            if (v.startsWith("type=")) r.type = Integer.parseInt(v.substring(5));
            else if (v.startsWith("seq=")) r.seq = Long.parseLong(v.substring(4));
            else if (v.startsWith("magic=")) r.magic = Long.decode(v.substring(6));
            else if (!v.contains("=")) r.payload = unhex(v);
        }
        if (r.payload == null) r.payload = new byte[0];
        return r;
    }

    static String hex(byte[] b) {
        if (b.length == 0) return "-";
        StringBuilder s = new StringBuilder(b.length * 2);
        for (byte x : b) s.append(String.format("%02x", x & 0xFF));
        return s.toString();
    }

    static byte[] unhex(String s) {
        if (s.equals("-")) return new byte[0];
        byte[] b = new byte[s.length() / 2];
        for (int i = 0; i < b.length; i++) b[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return b;
    }

    @Override
    public void close() throws Exception {
        try {
            command("QUIT");
        } catch (AssertionError ignored) {
            // the program may close the control socket before it answers
        }
        control.close();
        process.getOutputStream().close();
        if (!process.waitFor(10, TimeUnit.SECONDS)) {
            process.destroy();
            process.waitFor();
        }
    }
}
