package tramix.capture;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.korvane.quarntest.QuarnMiscService;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.List;
import org.junit.Test;

/** The file a request gives, byte for byte, and what the library logs on the way. */
public class CaptureTest extends CaptureFixture {

    @Test
    public void tenByFiveCropAtTenTwenty() throws IOException {
        byte[] bmp = capture(10, 20, 19, 24);
        assertEquals(254, bmp.length);
        assertEquals("BM", new String(bmp, 0, 2, StandardCharsets.US_ASCII));
        assertEquals("file size", 254, le32(bmp, 2));
        assertEquals("pixel offset", 54, le32(bmp, 10));
        assertEquals("info header size", 40, le32(bmp, 14));
        assertEquals("width", 10, le32(bmp, 18));
        assertEquals("height: rows top down", -5, le32(bmp, 22));
        assertEquals("image size", 200, le32(bmp, 34));
        // The first pixel is screen column 10 of row 20, as B, G, R, A.
        byte[] p = SCREEN.rgba(10, 20);
        assertArrayEquals(new byte[] {p[2], p[1], p[0], p[3]}, Arrays.copyOfRange(bmp, 54, 58));
        // The second row starts at screen row 21: the stride, not the width,
        // separates the rows.
        p = SCREEN.rgba(10, 21);
        assertArrayEquals(new byte[] {p[2], p[1], p[0], p[3]}, Arrays.copyOfRange(bmp, 94, 98));
        assertArrayEquals(SCREEN.expectedBitmap(10, 20, 19, 24), bmp);
    }

    @Test
    public void rectangles() throws IOException {
        // upper x, upper y, lower x, lower y, file size
        int[][] cases = {
            {5, 6, 5, 6, 58},        // one pixel
            {0, 0, 39, 29, 4854},    // the whole screen
            {39, 29, 39, 29, 58},    // the last pixel
            {0, 0, 0, 29, 174},      // one column
            {30, 0, 40, 0, 54},      // lower x equal to the screen width: headers only
            {0, 10, 0, 30, 54},      // lower y equal to the screen height
            {6, 0, 5, 0, 54},        // upper x past lower x
            {0, 6, 0, 5, 54},        // upper y past lower y
            {65535, 65535, 65535, 65535, 54},
        };
        for (int[] c : cases) {
            String name = Arrays.toString(c);
            byte[] bmp = capture(c[0], c[1], c[2], c[3]);
            assertEquals(name, c[4], bmp.length);
            assertArrayEquals(name, SCREEN.expectedBitmap(c[0], c[1], c[2], c[3]), bmp);
        }
        // A screen whose rows are exactly its width: the last pixel's bytes
        // are the last bytes of the screenshot.
        Screen tight = Screen.pattern(40, 30, 40, 3);
        tight.write(SCREEN_FILE);
        int[][] tightCases = {
            {0, 0, 39, 29, 4854},   // the whole screen
            {39, 29, 39, 29, 58},   // the last pixel
            {39, 29, 40, 29, 54},   // one past the last column
            {39, 29, 39, 30, 54},   // one past the last row
        };
        for (int[] c : tightCases) {
            String name = "stride = width " + Arrays.toString(c);
            byte[] bmp = capture(c[0], c[1], c[2], c[3]);
            assertEquals(name, c[4], bmp.length);
            assertArrayEquals(name, tight.expectedBitmap(c[0], c[1], c[2], c[3]), bmp);
        }
    }

    @Test
    public void bothBindingsWriteTheSameFile() throws IOException {
        byte[] request = QuarnMiscService.rectangle(3, 4, 12, 9);
        service.getImageCapture(request);
        byte[] registered = Files.readAllBytes(BITMAP);
        Files.delete(BITMAP);
        service.getScreenImage(request);
        byte[] byName = Files.readAllBytes(BITMAP);
        assertArrayEquals(SCREEN.expectedBitmap(3, 4, 12, 9), registered);
        assertArrayEquals(registered, byName);
    }

    @Test
    public void fileIsRewrittenWholeWithMode0666UnderUmask077() throws IOException {
        Path probe = Paths.get("/data/umask-probe");
        Files.deleteIfExists(probe);
        Files.createFile(probe);
        assertEquals("the JVM runs under umask 077", "rw-------", mode(probe));

        capture(0, 0, 0, 0);
        assertEquals("rw-rw-rw-", mode(BITMAP));

        // A larger file of another mode is replaced by exactly the new one.
        Files.write(BITMAP, new byte[5000]);
        Files.setPosixFilePermissions(BITMAP, PosixFilePermissions.fromString("rw-------"));
        byte[] bmp = capture(1, 1, 2, 2);
        assertArrayEquals(SCREEN.expectedBitmap(1, 1, 2, 2), bmp);
        assertEquals("rw-rw-rw-", mode(BITMAP));
    }

    @Test
    public void failedDisplayGivesHeadersOnly() throws IOException {
        Screen otherFormat = SCREEN.withFormat(2);
        String[] setups = {"no display", "update fails: other pixel format",
            "update fails: pixels missing"};
        for (String setup : setups) {
            freshDevice();
            if (setup.equals("no display")) {
                Files.delete(SCREEN_FILE);
            } else if (setup.startsWith("update fails: other")) {
                otherFormat.write(SCREEN_FILE);
            } else {
                byte[] whole = Files.readAllBytes(SCREEN_FILE);
                Files.write(SCREEN_FILE, Arrays.copyOf(whole, whole.length - 1));
            }
            byte[] bmp = capture(10, 20, 19, 24);
            assertArrayEquals(setup, Screen.headersOnly(10, -5), bmp);
            assertEquals(setup, "rw-rw-rw-", mode(BITMAP));
            assertTrue(setup, logTexts().contains("Update failed"));
        }
    }

    @Test
    public void rectangleTooLargeForABitmapIsRefused() throws IOException {
        // 65536 x 16385 pixels: 4 bytes each make more than 2^32 bytes. The
        // screen file is sparse; no pixel of it is ever read.
        Files.delete(SCREEN_FILE);
        try (RandomAccessFile f = new RandomAccessFile(SCREEN_FILE.toFile(), "rw")) {
            f.write(Screen.header(65536, 16385, 65536, Screen.FORMAT_RGBA_8888).array());
            f.setLength(Screen.HEADER_BYTES + 65536L * 16385 * 4);
        }
        try {
            byte[] bmp = capture(0, 0, 65535, 16384);
            assertArrayEquals(Screen.headersOnly(65536, -16385), bmp);
            assertTrue(logTexts().contains("Rectangle of 65536 x 16385 pixels too large for a bitmap"));
        } finally {
            Files.delete(SCREEN_FILE);
        }
    }

    @Test
    public void requestFieldsAndStepsAreLogged() throws IOException {
        service.getImageCapture(QuarnMiscService.request(-3, 1, 10, 20, 19, 24, 32));
        service.getImageCapture(QuarnMiscService.request(127, -128, 0x8001, 0, 0xffff, 0, -32));
        List<String> expected = List.of(
            "getScreenImage() called!!", "Length of Array = 11", "Sub_Cmd : -3", "Screen_ID : 1",
            "Upper_X : 10, a ", "Upper_Y : 20, 14 ", "Lower_X : 19, 13 ", "Lower_Y : 24, 18 ",
            "Bits Per Pixel : 32", "SaveScreenToBitmapFile() called!!!",
            "get_display_for_quarn() called!!!", "width= 40, height = 30, strides = 48",
            "size= 5760, fbsize = 200", "biWidth = 0a biHeight = fffffffb ",
            "biWidth = 0a biHeight = fffffffb ", "strBitmap malloc!", "fp fopen!", "fd_size = 200",
            "Framebuffer write",
            // Unsigned 16-bit corners, signed single bytes; a rectangle off
            // the screen is not logged as a failure.
            "getScreenImage() called!!", "Length of Array = 11", "Sub_Cmd : 127",
            "Screen_ID : -128", "Upper_X : 32769, 8001 ", "Upper_Y : 0, 0 ",
            "Lower_X : 65535, ffff ", "Lower_Y : 0, 0 ", "Bits Per Pixel : -32",
            "SaveScreenToBitmapFile() called!!!", "get_display_for_quarn() called!!!",
            "biWidth = 7fff biHeight = ffffffff ", "biWidth = 7fff biHeight = ffffffff ",
            "strBitmap malloc!", "fp fopen!", "fd_size = 0", "Framebuffer write");
        assertEquals(expected, logTexts());
    }

    @Test
    public void pillowDecodesTheRectangles() throws Exception {
        int[][] rects = {{10, 20, 19, 24}, {0, 0, 39, 29}, {5, 6, 5, 6}, {39, 0, 39, 29}};
        for (int[] r : rects) {
            String name = Arrays.toString(r);
            capture(r[0], r[1], r[2], r[3]);
            ProcessBuilder pb = new ProcessBuilder("/usr/bin/python3", System.getProperty("capture.check"),
                SCREEN_FILE.toString(), BITMAP.toString(), Integer.toString(r[0]),
                Integer.toString(r[1]), Integer.toString(r[2]), Integer.toString(r[3]));
            pb.redirectErrorStream(true);
            Process p = pb.start();
            String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertEquals(name + ": " + out, 0, p.waitFor());
        }
    }
}
