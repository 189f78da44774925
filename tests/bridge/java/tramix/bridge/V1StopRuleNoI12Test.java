package tramix.bridge;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import com.ovrelnet.client.core.cea.CEAMessage;
import org.junit.Test;

/**
 * libkbridge.1 against the version-1 CEAAdapterImpl variant without i12 to
 * i17: n1 binds every method, reads i1 to i5, stops at i12 with the
 * NoSuchFieldError pending and leaves every later constant zero (i12 to i17,
 * then i9, i10, i11, i6, i7, i8). The class is compiled against the full
 * variant, so it names none of the missing fields.
 */
public class V1StopRuleNoI12Test extends StopRuleFixture {
    @Test
    public void constantsFromI12OnStayZero() {
        try {
            CEAAdapterImpl.n1();
            throw new AssertionError("n1 returned without an exception");
        } catch (NoSuchFieldError e) {
            assertTrue(e.getMessage(), e.getMessage().contains("i12"));
        }
        assertTrue(adapter.n2());

        // i1 to i5 are read: the report's action codes map to them; its type bit 0x04 to i15, zero
        int[][] entries = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        CEAMessage m = decode(7, V1EventDecodingTest.actionReport(3, 0x04, 4, entries, new byte[0]).array());
        assertEquals("m21", m.method);
        assertEquals("i15 is zero", 0, m.intArg(1));
        assertArrayEquals(new int[] {1001, 1002, 1003, 1004}, m.intsArg(18));

        // type bit 0x80 gives i17, flag bit 0 gives i7: both zero
        m = decode(6, V1EventDecodingTest.stateEvent(0x80, 0x01, new byte[] {'z'}).array());
        assertEquals("m1", m.method);
        assertEquals("i7 is zero", 0, m.intArg(10));
        assertEquals("i17 is zero", 0, m.intArg(12));
        assertEquals("i10 is zero", "m14(0)", decode(4, new byte[0]).toString());
        // the methods are bound before the constants are read, m17 among them
        assertEquals("m17(3)", decode(8, new byte[] {3, 0, 0, 0}).toString());
    }
}
