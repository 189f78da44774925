package tramix.capture;

import static org.junit.Assert.assertEquals;

import com.korvane.quarntest.QuarnMiscService;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import org.junit.Before;
import org.junit.BeforeClass;

/**
 * libpixdump in this JVM, bound to QuarnMiscService. The JVM runs where /data
 * is the test's own folder and under umask 077 (tests/capture/CMakeLists.txt).
 * The built-in display shows the screen image file named by
 * TRAMIX_SCREEN_IMAGE; each test starts with the standard screen shown, an
 * empty /data/log and an empty log.
 */
public abstract class CaptureFixture {
    static final Path BITMAP = Paths.get("/data/log/quarn_image.bmp");
    static final Path SCREEN_FILE = Paths.get(System.getenv("TRAMIX_SCREEN_IMAGE"));
    static final Path LOG_FILE = Paths.get(System.getenv("ANDROID_LOG_FILE"));
    static final String LOG_PREFIX = "V/QuarnCaptureImage(";

    /** 40 x 30 pixels in rows of 48: the stride is larger than the width. */
    static final Screen SCREEN = Screen.pattern(40, 30, 48, 1);

    static QuarnMiscService service;

    @BeforeClass
    public static void loadLibrary() {
        service = new QuarnMiscService();
    }

    @Before
    public void freshDevice() throws IOException {
        deleteTree(Paths.get("/data/log"));
        Files.createDirectories(Paths.get("/data/log"));
        SCREEN.write(SCREEN_FILE);
        Files.write(LOG_FILE, new byte[0]);
    }

    static void deleteTree(Path p) throws IOException {
        if (Files.isDirectory(p) && !Files.isSymbolicLink(p)) {
            try (var entries = Files.list(p)) {
                for (Path e : (Iterable<Path>) entries::iterator) deleteTree(e);
            }
        }
        Files.deleteIfExists(p);
    }

    /** Captures the rectangle through getImageCapture and returns the file. */
    static byte[] capture(int ux, int uy, int lx, int ly) throws IOException {
        service.getImageCapture(QuarnMiscService.rectangle(ux, uy, lx, ly));
        return Files.readAllBytes(BITMAP);
    }

    static int le32(byte[] b, int offset) {
        return ByteBuffer.wrap(b, offset, 4).order(ByteOrder.LITTLE_ENDIAN).getInt();
    }

    static String mode(Path p) throws IOException {
        return PosixFilePermissions.toString(Files.getPosixFilePermissions(p));
    }

    /** The texts of the library's log lines, in order; every line must be its tag at VERBOSE. */
    static List<String> logTexts() throws IOException {
        List<String> texts = new ArrayList<>();
        for (String line : Files.readAllLines(LOG_FILE)) {
            assertEquals("log line " + line, 0, line.indexOf(LOG_PREFIX));
            texts.add(line.substring(line.indexOf("): ") + 3));
        }
        return texts;
    }
}
