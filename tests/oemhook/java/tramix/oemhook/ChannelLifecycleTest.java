package tramix.oemhook;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;

import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The channel over the life of the library, in a JVM of its own: nothing is
 * open before the first registration; while the module's family is missing,
 * or its lookup is never answered (the set-up gives up at the channel's
 * limit), every registration tries the set-up, logs why it failed, still
 * returns 1 and leaves no socket behind; the first set-up that works opens the one
 * socket that every later registration reuses without another lookup.
 */
public class ChannelLifecycleTest extends OemFixture {
    @BeforeClass
    public static void load() throws Exception {
        loadAndStart();
    }

    static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.US_ASCII);
    }

    @Test
    public void missingFamilyThenOneSocketForEveryRegistration() {
        assertEquals("open before any registration", List.of(), module.clients());

        String[][] faults = {
            {"unknown", "https://first.test/", "received error\\n"},
            {"silent", "https://second.test/", "No family lookup reply within 5000 ms\\n"},
            {"unknown", "https://third.test/", "received error\\n"},
        };
        for (String[] f : faults) {
            clearLog();
            module.command("LOOKUP " + f[0]);
            assertEquals(1, register(ACTIVITY, f[1], 10100));
            assertLogInOrder(
                    logLine('I', "OvrelOEM", ">>>>>>url " + f[1] + " uid 10100 origin 0x8<<<<<"),
                    logLine('E', "Ovrel", f[2]),
                    logLine('E', "Ovrel", "Failed to get netlink family id"),
                    logLine('E', "OvrelOEM", "Could not send uid map"));
        }
        assertEquals("records while the family is missing", List.of(), module.records());

        assertEquals(1, register(MEDIA, "content://one", 10200));
        assertArrayEquals(record(10200, ascii("content://one"), MEDIA),
                mappingOf(awaitRecords(1).get(0)));
        // The module handles a closing socket before the record sent after it,
        // so a socket that a failed set-up left open would be listed here too.
        List<Long> open = module.clients();
        assertEquals("sockets after the first set-up", 1, open.size());

        // A second set-up would look the family up again and meet this fault.
        module.command("LOOKUP error");
        assertEquals(1, register(DOWNLOAD, "content://two", 10201));
        assertArrayEquals(record(10201, ascii("content://two"), DOWNLOAD),
                mappingOf(awaitRecords(2).get(1)));
        assertEquals("the same one socket", open, module.clients());
    }
}
