package tramix.bridge;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.AfterClass;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * A module whose family lookup is never answered: n2 gives up after the
 * channel's limit and fails, n3 called meanwhile ends the wait at once, and
 * neither leaves a socket open; the next n2 sets the channel up.
 */
public class LookupLimitTest {
    static KModule module;
    static CEAAdapterImpl adapter;

    @BeforeClass
    public static void load() throws Exception {
        System.loadLibrary(AdapterFixture.libraryName());
        module = KModule.start();
        CEAAdapterImpl.n1();
        adapter = new CEAAdapterImpl();
    }

    @AfterClass
    public static void stopModule() throws Exception {
        if (module != null) module.close();
    }

    @Before
    public void idle() throws Exception {
        module.reset();
        awaitNoSockets();
    }

    static void awaitNoSockets() throws InterruptedException {
        while (!module.clients().isEmpty()) Thread.sleep(1);
    }

    /** Whether a log line of the channel carries this text. */
    static boolean logged(String text) {
        try {
            Path p = Path.of(System.getenv("ANDROID_LOG_FILE"));
            List<String> lines = Files.exists(p) ? Files.readAllLines(p, StandardCharsets.ISO_8859_1) : List.of();
            return lines.stream().anyMatch(l -> l.startsWith("E/Ovrel(") && l.contains("): " + text));
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    @Test
    public void unansweredLookupEndsAtTheLimit() throws Exception {
        module.command("LOOKUP silent");
        assertFalse("n2 without a lookup reply", adapter.n2());
        assertTrue(logged("No family lookup reply within 5000 ms"));
        assertTrue(logged("Failed to get netlink family id"));
        awaitNoSockets();

        assertTrue("n2 once the controller answers", adapter.n2());
        adapter.n3();
    }

    @Test
    public void closeEndsAWaitingLookup() throws Exception {
        module.command("LOOKUP silent");
        boolean[] result = {true};
        Thread setUp = new Thread(() -> result[0] = adapter.n2());
        setUp.start();
        // The socket is bound: the set-up holds the channel and looks the family up.
        while (module.clients().isEmpty()) Thread.sleep(1);
        adapter.n3();
        setUp.join();
        assertFalse("n2 ended by n3", result[0]);
        assertTrue(logged("Family lookup abandoned, the channel is being closed"));
        awaitNoSockets();
        assertEquals(List.of(), module.records());
    }
}
