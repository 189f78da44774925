package tramix.oemhook;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.impl.OvrelOem;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CountDownLatch;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;
import tramix.bridge.KModule;

/**
 * libovreloem with the full binder stand-in: every native's record byte for
 * byte with its log line, URLs at and past the field's limit, a URL that
 * cannot be obtained, and registrations from several threads at once.
 */
public class RegistrationTest extends OemFixture {
    @BeforeClass
    public static void load() throws Exception {
        loadAndStart();
    }

    @Before
    public void forgetRecords() {
        module.reset();
    }

    static String url(int length) {
        StringBuilder s = new StringBuilder("https://host.test/");
        for (int i = 0; s.length() < length; i++) s.append((char) ('a' + i % 26));
        return s.substring(0, length);
    }

    static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.US_ASCII);
    }

    @Test
    public void recordsAndLogLines() {
        // Java's modified UTF-8 for U+00E9, U+0000, x: C3 A9, C0 80, 78
        byte[] mutf8 = {(byte) 0xC3, (byte) 0xA9, (byte) 0xC0, (byte) 0x80, 'x'};
        Object[][] cases = {
            // origin, url, uid, url bytes in the record
            {ACTIVITY, "https://a.test/x?q=1", 10123, ascii("https://a.test/x?q=1")},
            {DOWNLOAD, "http://dl.test/app.apk", 10057, ascii("http://dl.test/app.apk")},
            {MEDIA, "content://media/external/7", 10200, ascii("content://media/external/7")},
            {ACTIVITY, "", 10001, new byte[0]},
            {MEDIA, "", 0, new byte[0]},
            {ACTIVITY, url(254), -1, ascii(url(254))},
            {DOWNLOAD, url(255), 10300, ascii(url(254))},
            {ACTIVITY, url(300), 10002, ascii(url(254))},
            {ACTIVITY, "\u00e9\u0000x", 5, mutf8},
        };
        for (Object[] c : cases) {
            int origin = (Integer) c[0], uid = (Integer) c[2];
            String url = (String) c[1];
            String what = "origin " + origin + ", url of " + url.length() + " characters";
            module.reset();
            assertEquals(what, 1, register(origin, url, uid));
            KModule.Rec r = awaitRecords(1).get(0);
            assertArrayEquals(what, record(uid, (byte[]) c[3], origin), mappingOf(r));
            byte[] logged = url.equals("\u00e9\u0000x") ? mutf8 : ascii(url);
            String line = ">>>>>>url " + new String(logged, StandardCharsets.ISO_8859_1) + " uid "
                    + uid + " origin 0x" + Integer.toHexString(origin) + "<<<<<";
            assertLogInOrder(logLine('I', "OvrelOEM", line));
        }
    }

    @Test
    public void urlThatCannotBeObtained() {
        clearLog();
        assertEquals(0, OvrelOem.nativeRegisterActivityMapping(null, 1));
        assertEquals(0, OvrelOem.nativeRegisterDownloadMapping(null));
        assertEquals(0, OvrelOem.nativeRegisterMediaMapping(null));
        String refused = logLine('E', "OvrelOEM", "Could not get url string");
        assertLogInOrder(refused, refused, refused);
        // nothing was sent: a registration after them is the only record
        assertEquals(1, register(ACTIVITY, "after", 9));
        assertArrayEquals(record(9, ascii("after"), ACTIVITY), mappingOf(awaitRecords(1).get(0)));
    }

    /**
     * Threads register at once through all three natives, URLs of many
     * lengths: every record arrives whole, its uid, URL and origin those of
     * one registration, each registration once.
     */
    @Test
    public void concurrentRegistrationsStayApart() throws Exception {
        final int threads = 6, each = 200, callerUid = 4242;
        setCallingUid(callerUid);
        int[] origins = {ACTIVITY, DOWNLOAD, MEDIA};
        CountDownLatch start = new CountDownLatch(1);
        List<Thread> workers = new ArrayList<>();
        List<Throwable> failures = Collections.synchronizedList(new ArrayList<>());
        for (int t = 0; t < threads; t++) {
            final int thread = t;
            Thread w = new Thread(() -> {
                try {
                    start.await();
                    for (int i = 0; i < each; i++) {
                        String u = urlOf(thread, i);
                        int got = thread % 3 == 0
                                ? OvrelOem.nativeRegisterActivityMapping(u, uidOf(thread, i))
                                : thread % 3 == 1 ? OvrelOem.nativeRegisterDownloadMapping(u)
                                                  : OvrelOem.nativeRegisterMediaMapping(u);
                        if (got != 1) throw new AssertionError("result " + got);
                    }
                } catch (Throwable e) {
                    failures.add(e);
                }
            });
            workers.add(w);
            w.start();
        }
        start.countDown();
        for (Thread w : workers) w.join();
        assertEquals(List.of(), failures);

        Set<String> seen = new HashSet<>();
        for (KModule.Rec r : awaitRecords(threads * each)) {
            byte[] got = mappingOf(r);
            String text = new String(got, 4, 254, StandardCharsets.US_ASCII);
            String[] key = text.substring(0, text.indexOf('|')).split("/");
            int thread = Integer.parseInt(key[0]), i = Integer.parseInt(key[1]);
            assertTrue("registered twice: " + thread + "/" + i, seen.add(thread + "/" + i));
            int origin = origins[thread % 3];
            int uid = origin == ACTIVITY ? uidOf(thread, i) : callerUid;
            byte[] url = ascii(urlOf(thread, i));
            if (url.length > 254) url = Arrays.copyOf(url, 254);
            assertArrayEquals("record of " + thread + "/" + i, record(uid, url, origin), got);
        }
        assertEquals(threads * each, seen.size());
    }

    static int uidOf(int thread, int i) {
        return 100000 + 1000 * thread + i;
    }

    /** "thread/i|" then filler: lengths from 9 to past the field. */
    static String urlOf(int thread, int i) {
        StringBuilder s = new StringBuilder().append(thread).append('/').append(i).append('|');
        int length = s.length() + (i * 37) % 300;
        while (s.length() < length) s.append((char) ('A' + (s.length() + thread) % 26));
        return s.toString();
    }
}
