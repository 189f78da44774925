package tramix.bridge;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import com.ovrelnet.client.core.cea.CEAMessage;
import java.util.Arrays;
import java.util.List;
import org.junit.After;
import org.junit.AfterClass;
import org.junit.Before;
import org.junit.BeforeClass;

/**
 * The real adapter library in this JVM, bound to the full CEAAdapterImpl of
 * its protocol version, talking to the kernel module stand-in. Each test
 * starts on a freshly set up channel with the module's record list empty, and
 * closes it afterwards.
 */
public abstract class AdapterFixture {
    static KModule module;
    static CEAAdapterImpl adapter;

    /**
     * The library under test as System.loadLibrary names it (kbridge.2.5,
     * kbridge.1): the property kbridge.library, set by CTest, so that a test
     * class can run against each library where their behaviour is shared.
     */
    static String libraryName() {
        String name = System.getProperty("kbridge.library");
        if (name == null || name.isEmpty()) {
            throw new IllegalStateException("-Dkbridge.library must name the adapter library");
        }
        return name;
    }

    @BeforeClass
    public static void loadLibrary() throws Exception {
        System.loadLibrary(libraryName());
        module = KModule.start();
        CEAAdapterImpl.n1();
        adapter = new CEAAdapterImpl();
    }

    @AfterClass
    public static void stopModule() throws Exception {
        if (module != null) module.close();
    }

    @Before
    public void openChannel() {
        module.reset();
        assertTrue("n2 sets up the channel", adapter.n2());
        module.waitRecords(2);  // handshake and version request
        module.reset();
    }

    @After
    public void closeChannel() {
        adapter.n3();
    }

    /** The one record the module received, of the expected channel type. */
    static KModule.Rec onlyRecord(boolean secure, int type) {
        module.waitRecords(1);
        List<KModule.Rec> recs = module.records();
        assertEquals("records: " + recs, 1, recs.size());
        KModule.Rec r = recs.get(0);
        assertEquals(secure, r.secure);
        assertEquals(type, r.type);
        return r;
    }

    /** The first expected.length bytes of the record's payload, the rest being undefined. */
    static byte[] head(KModule.Rec r, int length) {
        assertTrue("payload of " + r.payload.length + " bytes", r.payload.length >= length);
        return Arrays.copyOf(r.payload, length);
    }

    /**
     * Shows that a call sent nothing: a sentinel text record (n12 has no
     * ready check) sent after it must be the first record the module has.
     */
    static void assertNothingSent() {
        assertTrue(adapter.n12(0x5e471e1, 0, "sentinel"));
        KModule.Rec r = onlyRecord(true, 10);
        assertEquals(0x5e471e1, Bytes.i32(r.payload, 0));
        module.reset();
    }

    /** The message n9 returns for one secure event. */
    static CEAMessage decode(int type, byte[] payload) {
        module.secureEvent(type, payload);
        return adapter.n9();
    }
}
