package tramix.bridge;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import com.ovrelnet.client.core.cea.CEAMessage;
import org.junit.AfterClass;
import org.junit.BeforeClass;

/**
 * Common set-up of the stop-rule tests: each runs in a JVM of its own against a
 * CEAAdapterImpl variant that lacks one name, with the kernel module stand-in
 * behind the library. The test itself calls n1, which stops at the missing name.
 */
public abstract class StopRuleFixture {
    static KModule module;
    static CEAAdapterImpl adapter;

    @BeforeClass
    public static void bind() throws Exception {
        System.loadLibrary(AdapterFixture.libraryName());
        module = KModule.start();
        adapter = new CEAAdapterImpl();
    }

    @AfterClass
    public static void stop() throws Exception {
        adapter.n3();
        module.close();
    }

    static CEAMessage decode(int type, byte[] payload) {
        module.secureEvent(type, payload);
        return adapter.n9();
    }
}
