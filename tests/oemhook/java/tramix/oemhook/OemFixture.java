package tramix.oemhook;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.impl.OvrelOem;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;
import org.junit.AfterClass;
import tramix.bridge.KModule;

/**
 * What the tests of libovreloem share: the library loaded from
 * java.library.path, the kernel module stand-in behind it, the log of this
 * JVM (ANDROID_LOG_FILE, emptied first), the binder caller's UID that the
 * binder stand-in reports (the file named by ANDROID_BINDER_CALLING_UID), and
 * the 264-byte mapping record as the module must receive it.
 */
public abstract class OemFixture {
    static final int ACTIVITY = 8, DOWNLOAD = 2, MEDIA = 1;
    static final int RECORD_SIZE = 264;

    static KModule module;

    /** Empties the log, loads the library and starts the module. */
    static void loadAndStart() throws Exception {
        clearLog();
        System.loadLibrary("ovreloem");
        module = KModule.start();
    }

    @AfterClass
    public static void stopModule() throws Exception {
        if (module != null) module.close();
    }

    static Path env(String name) {
        String value = System.getenv(name);
        if (value == null || value.isEmpty()) throw new IllegalStateException(name + " must be set");
        return Paths.get(value);
    }

    static void clearLog() {
        try {
            Files.write(env("ANDROID_LOG_FILE"), new byte[0]);
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    /** The log's lines, bytes kept as they are (ISO-8859-1). */
    static List<String> log() {
        try {
            Path p = env("ANDROID_LOG_FILE");
            return Files.exists(p) ? Files.readAllLines(p, StandardCharsets.ISO_8859_1) : List.of();
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    /** A line as this process logs it, text given as bytes. */
    static String logLine(char priority, String tag, byte[] text) {
        return String.format("%c/%s(%5d): ", priority, tag, ProcessHandle.current().pid())
                + new String(text, StandardCharsets.ISO_8859_1);
    }

    static String logLine(char priority, String tag, String text) {
        return logLine(priority, tag, text.getBytes(StandardCharsets.ISO_8859_1));
    }

    /** Fails unless the log holds these lines in this order (others between them allowed). */
    static void assertLogInOrder(String... lines) {
        List<String> log = log();
        int at = 0;
        for (String want : lines) {
            while (at < log.size() && !log.get(at).equals(want)) at++;
            assertTrue("log lacks, in order, " + want + "\nlog: " + log, at < log.size());
            at++;
        }
    }

    static void setCallingUid(int uid) {
        try {
            Files.write(env("ANDROID_BINDER_CALLING_UID"),
                    Integer.toUnsignedString(uid).getBytes(StandardCharsets.US_ASCII));
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    /**
     * One registration through the native of the origin; for download and
     * media the uid is made the binder caller's first.
     */
    static int register(int origin, String url, int uid) {
        switch (origin) {
            case ACTIVITY:
                return OvrelOem.nativeRegisterActivityMapping(url, uid);
            case DOWNLOAD:
                setCallingUid(uid);
                return OvrelOem.nativeRegisterDownloadMapping(url);
            case MEDIA:
                setCallingUid(uid);
                return OvrelOem.nativeRegisterMediaMapping(url);
            default:
                throw new IllegalArgumentException("origin " + origin);
        }
    }

    /** The mapping record: uid, the url bytes zero-filled to 256, origin. */
    static byte[] record(int uid, byte[] url, int origin) {
        assertTrue(url.length <= 254);
        ByteBuffer b = ByteBuffer.allocate(RECORD_SIZE).order(ByteOrder.LITTLE_ENDIAN);
        b.putInt(0, uid).putInt(260, origin);
        b.position(4);
        b.put(url);
        return b.array();
    }

    /** The mapping record carried by a received message, checked to be a plain type-4 body. */
    static byte[] mappingOf(KModule.Rec r) {
        assertFalse("plain", r.secure);
        assertEquals("inner type", 4, r.type);
        assertEquals("the 516-byte plain body's payload", 512, r.payload.length);
        return Arrays.copyOf(r.payload, RECORD_SIZE);
    }

    /** Waits for every one of n records, for as long as they keep coming. */
    static List<KModule.Rec> awaitRecords(int n) {
        int before = -1, now = module.waitRecords(n);
        while (now < n && now > before) {
            before = now;
            now = module.waitRecords(n);
        }
        List<KModule.Rec> recs = module.records();
        assertEquals("records received", n, recs.size());
        return recs;
    }
}
