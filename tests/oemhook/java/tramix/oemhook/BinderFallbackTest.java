package tramix.oemhook;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;

import java.nio.charset.StandardCharsets;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * libovreloem in a folder of its own beside a binder library that exports
 * only the non-const getCallingUid: the library loads, takes that form and
 * registers the binder caller's UID through it.
 */
public class BinderFallbackTest extends OemFixture {
    @BeforeClass
    public static void load() throws Exception {
        loadAndStart();
    }

    @Test
    public void nonConstGetCallingUidIsUsed() {
        assertEquals("the binder library in use",
                LoadRefusedTest.libraryFolder() + "/libbinder.so", LoadRefusedTest.loadedBinder());
        int[] origins = {DOWNLOAD, MEDIA};
        int[] uids = {10555, 1013};
        for (int k = 0; k < origins.length; k++) {
            module.reset();
            assertEquals(1, register(origins[k], "https://caller.test/" + k, uids[k]));
            byte[] url = ("https://caller.test/" + k).getBytes(StandardCharsets.US_ASCII);
            assertArrayEquals(record(uids[k], url, origins[k]), mappingOf(awaitRecords(1).get(0)));
        }
    }
}
