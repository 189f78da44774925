package tramix.capture;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.korvane.quarntest.QuarnMiscService;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.Test;

/** Requests the library must refuse or survive, and requests from two threads at once. */
public class FaultTest extends CaptureFixture {
    static final byte[] EARLIER = "an earlier capture".getBytes(StandardCharsets.US_ASCII);

    @Test
    public void shortOrMissingRequestLeavesTheFileAlone() throws IOException {
        byte[] valid = QuarnMiscService.rectangle(10, 20, 19, 24);
        byte[][] requests = {null, new byte[0], Arrays.copyOf(valid, 10)};
        for (byte[] request : requests) {
            String name = request == null ? "null" : request.length + " bytes";
            Files.write(BITMAP, EARLIER);
            Files.write(LOG_FILE, new byte[0]);
            service.getImageCapture(request);
            assertArrayEquals(name, EARLIER, Files.readAllBytes(BITMAP));
            List<String> log = logTexts();
            assertFalse(name + ": " + log, log.contains("SaveScreenToBitmapFile() called!!!"));
        }
        assertTrue(logTexts().contains("Request of 10 bytes is shorter than 11: nothing captured"));

        // Bytes past the eleventh are not part of the request.
        byte[] longer = Arrays.copyOf(valid, 16);
        Arrays.fill(longer, 11, 16, (byte) 0x7f);
        service.getScreenImage(longer);
        assertArrayEquals(SCREEN.expectedBitmap(10, 20, 19, 24), Files.readAllBytes(BITMAP));
    }

    @Test
    public void fileThatCannotBeCreated() throws IOException {
        String[] setups = {"path is a folder", "no /data/log"};
        for (String setup : setups) {
            freshDevice();
            if (setup.equals("path is a folder")) {
                Files.createDirectory(BITMAP);
            } else {
                Files.delete(Paths.get("/data/log"));
            }
            service.getImageCapture(QuarnMiscService.rectangle(0, 0, 0, 0));
            assertTrue(setup + ": " + logTexts(),
                logTexts().stream().anyMatch(t -> t.startsWith("fopen /data/log/quarn_image.bmp failed")));
            assertFalse(setup, logTexts().contains("fp fopen!"));

            // The image of the failed request is not held over: once the
            // file can be created again, the next request captures afresh.
            deleteTree(Paths.get("/data/log"));
            Files.createDirectories(Paths.get("/data/log"));
            Screen changed = Screen.pattern(40, 30, 48, 99);
            changed.write(SCREEN_FILE);
            assertArrayEquals(setup, changed.expectedBitmap(0, 0, 0, 0), capture(0, 0, 0, 0));
        }
    }

    /**
     * Two threads with rectangles of different sizes: every request's steps,
     * from SaveScreenToBitmapFile to the file write, appear in the log
     * without another request's in between, each writes the size it
     * captured, and the file left is one whole request's.
     */
    @Test
    public void twoThreadsTakeTurns() throws Exception {
        final int rounds = 300;
        int[][] rects = {{0, 0, 39, 29}, {5, 6, 5, 6}};
        List<Throwable> failures = new ArrayList<>();
        Thread[] threads = new Thread[2];
        for (int t = 0; t < 2; t++) {
            int[] r = rects[t];
            byte[] request = QuarnMiscService.rectangle(r[0], r[1], r[2], r[3]);
            QuarnMiscService own = new QuarnMiscService();
            threads[t] = new Thread(() -> {
                try {
                    for (int i = 0; i < rounds; i++) own.getImageCapture(request);
                } catch (Throwable e) {
                    synchronized (failures) {
                        failures.add(e);
                    }
                }
            });
        }
        for (Thread t : threads) t.start();
        for (Thread t : threads) t.join();
        assertEquals(List.of(), failures);

        byte[] bmp = Files.readAllBytes(BITMAP);
        assertTrue("the file is one whole request's",
            Arrays.equals(SCREEN.expectedBitmap(0, 0, 39, 29), bmp)
                || Arrays.equals(SCREEN.expectedBitmap(5, 6, 5, 6), bmp));

        List<String> steps = List.of("SaveScreenToBitmapFile() called!!!",
            "get_display_for_quarn() called!!!", "strBitmap malloc!", "fp fopen!",
            "Framebuffer write");
        int requests = 0;
        int next = 0;
        String width = null;
        for (String text : logTexts()) {
            if (text.startsWith("biWidth = ")) {
                width = text;
            } else if (text.startsWith("fd_size = ")) {
                String expected = width.startsWith("biWidth = 28 ") ? "fd_size = 4800" : "fd_size = 4";
                assertEquals("request " + requests + " after " + width, expected, text);
            }
            int step = steps.indexOf(text);
            if (step < 0) continue;
            assertEquals("request " + requests + ": " + text, steps.get(next), text);
            next = (next + 1) % steps.size();
            if (next == 0) requests++;
        }
        assertEquals(2 * rounds, requests);
    }
}
