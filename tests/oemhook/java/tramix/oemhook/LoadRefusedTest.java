package tramix.oemhook;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.ovrelnet.android.impl.OvrelOem;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import org.junit.Test;

/**
 * libovreloem in a folder of its own where the binder library is missing or
 * lacks a name it needs (-Doem.refusal names the log message expected): the
 * JVM refuses the load, the message and the loader's reason are logged, no
 * binder library stays loaded, and the natives stay unbound.
 */
public class LoadRefusedTest {
    /** The folder the library is loaded from (the one java.library.path entry). */
    static String libraryFolder() {
        return Paths.get(System.getProperty("java.library.path")).toAbsolutePath().toString();
    }

    /** The path of the libbinder.so mapped into this process, or null. */
    static String loadedBinder() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
                int at = line.indexOf('/');
                if (at >= 0 && line.endsWith("/libbinder.so")) return line.substring(at);
            }
            return null;
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    @Test
    public void loadIsRefused() {
        String refusal = System.getProperty("oem.refusal");
        assertTrue("-Doem.refusal must name the expected message", refusal != null && !refusal.isEmpty());
        OemFixture.clearLog();
        try {
            System.loadLibrary("ovreloem");
            fail("the library loaded");
        } catch (UnsatisfiedLinkError expected) {
            // JNI_OnLoad returned -1
        }
        String prefix = OemFixture.logLine('E', "OvrelOEM", refusal);
        List<String> log = OemFixture.log();
        assertTrue("log: " + log, log.stream().anyMatch(
                line -> line.startsWith(prefix) && line.length() > prefix.length()));
        assertEquals("binder library left loaded", null, loadedBinder());
        try {
            OvrelOem.nativeRegisterActivityMapping("x", 1);
            fail("a native is bound");
        } catch (UnsatisfiedLinkError expected) {
            // the library is not there for the class
        }
    }
}
