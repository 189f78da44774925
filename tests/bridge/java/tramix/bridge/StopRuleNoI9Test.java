package tramix.bridge;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import com.ovrelnet.client.core.cea.CEAMessage;
import java.util.List;
import org.junit.Test;

/**
 * Runs against the CEAAdapterImpl variant without i9: n1 binds every
 * method and reads i1 to i5, leaves i9 to i19 zero and returns with the
 * NoSuchFieldError pending.
 */
public class StopRuleNoI9Test extends StopRuleFixture {
    @Test
    public void constantsFromI9OnStayZero() {
        try {
            CEAAdapterImpl.n1();
            throw new AssertionError("n1 returned without an exception");
        } catch (NoSuchFieldError e) {
            assertTrue(e.getMessage(), e.getMessage().contains("i9"));
        }
        assertTrue(adapter.n2());

        int[][] entries = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}};
        CEAMessage m = decode(7, EventDecodingTest.actionReport(3, 1, 5, entries, new byte[0]).array());
        assertArrayEquals("i1 to i5 are read", new int[] {1001, 1002, 1003, 1004, 1005}, m.intsArg(19));

        m = decode(6, EventDecodingTest.stateEvent(1, 0x05, new byte[] {'z'}).array());
        assertEquals("i7 is zero", 0, m.intArg(12));
        assertEquals("i18 is zero", 0, m.intArg(15));
        assertEquals("i10 is zero", "m14(0)", decode(4, new byte[0]).toString());
        module.event("secure", 6, new byte[] {1}, "magic=0x1");
        assertEquals("i9 is zero", "m14(0)", adapter.n9().toString());
        // every method is bound, m17 and m16 included
        assertEquals("m17(3)", decode(8, new byte[] {3, 0, 0, 0}).toString());
        assertEquals(null, decode(7, new Bytes(20).u8(0, 11).text(8, "x").array()));
        assertEquals(List.of("x"), adapter.m16Texts);
    }
}
