package tramix.bridge;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import com.ovrelnet.client.core.cea.CEAMessage;
import org.junit.Test;

/**
 * Runs against the CEAAdapterImpl variant without m17: n1 binds the eight
 * methods before it, leaves every constant zero and returns with the
 * NoSuchMethodError pending.
 */
public class StopRuleNoM17Test extends StopRuleFixture {
    @Test
    public void methodsBeforeM17AreBoundAndConstantsStayZero() {
        try {
            CEAAdapterImpl.n1();
            throw new AssertionError("n1 returned without an exception");
        } catch (NoSuchMethodError e) {
            assertTrue(e.getMessage(), e.getMessage().contains("m17"));
        }
        assertTrue(adapter.n2());

        CEAMessage m = decode(6, EventDecodingTest.stateEvent(1, 0x07, new byte[] {'z'}).array());
        assertEquals("m1", m.method);
        assertEquals("i7 is zero", 0, m.intArg(12));
        assertEquals("i18 is zero", 0, m.intArg(15));
        assertEquals("i6 is zero", 0, decode(6, EventDecodingTest.stateEvent(1, 0, new byte[0]).array()).intArg(12));
        assertEquals("m2", decode(7, new byte[] {8}).method);
        assertEquals("m3", decode(7, new byte[] {6}).method);
        assertEquals("m4", decode(7, new byte[] {16}).method);
        assertEquals("m19", decode(7, new byte[] {18}).method);
        assertEquals("m5", decode(7, new byte[] {7}).method);
        assertEquals("m13", decode(7, new byte[] {10}).method);
        assertEquals("i10 is zero", "m14(0)", decode(4, new byte[0]).toString());
    }
}
