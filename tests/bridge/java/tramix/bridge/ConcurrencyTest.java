package tramix.bridge;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.client.core.cea.CEAMessage;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.Semaphore;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.Test;

/**
 * n9 in a loop on one thread while two threads send requests: the module
 * answers each request with an event, and every request must arrive whole
 * and every event come back decoded.
 */
public class ConcurrencyTest extends AdapterFixture {
    static final int PER_THREAD = 1000;
    // Unanswered requests per sending thread: the module's answers queue up in
    // the socket while n9 is slower, and a full socket would lose them.
    static final int WINDOW = 16;

    @Test
    public void requestsAndEventsInterleave() throws Exception {
        module.command("ON 8 0 EVENT secure 8 " + KModule.hex(new Bytes(4).i32(0, 8888).array()));
        module.command("ON 10 0 EVENT secure 10 "
                + KModule.hex(new Bytes(264).i32(0, 10).text(4, "ten").i32(260, 1010).array()));

        AtomicInteger commands = new AtomicInteger(), texts = new AtomicInteger(),
                      others = new AtomicInteger();
        Semaphore commandWindow = new Semaphore(WINDOW), textWindow = new Semaphore(WINDOW);
        Thread receiver = new Thread(() -> {
            for (int i = 0; i < 2 * PER_THREAD; i++) {
                CEAMessage m = adapter.n9();
                if (m != null && m.toString().equals("m17(8888)")) {
                    commands.incrementAndGet();
                    commandWindow.release();
                } else if (m != null && m.toString().equals("m20(10, 1010, ten)")) {
                    texts.incrementAndGet();
                    textWindow.release();
                } else {
                    others.incrementAndGet();
                }
            }
        });
        receiver.setDaemon(true);  // a lost event leaves it blocked in n9; the test then fails
        receiver.start();

        AtomicInteger refused = new AtomicInteger();
        Thread a = new Thread(() -> {
            for (int i = 0; i < PER_THREAD; i++) {
                commandWindow.acquireUninterruptibly();
                if (!adapter.n13(0x100000000L + i, i)) refused.incrementAndGet();
            }
        });
        Thread b = new Thread(() -> {
            for (int i = 0; i < PER_THREAD; i++) {
                textWindow.acquireUninterruptibly();
                if (!adapter.n12(i, -i, "text-" + i)) refused.incrementAndGet();
            }
        });
        for (Thread t : new Thread[] {a, b}) {
            t.setDaemon(true);  // a lost answer leaves it waiting for its window
            t.start();
        }
        long limit = TimeUnit.SECONDS.toMillis(120);
        a.join(limit);
        b.join(limit);
        receiver.join(limit);
        assertEquals(0, refused.get());
        assertEquals("commands answered", PER_THREAD, commands.get());
        assertEquals("texts answered", PER_THREAD, texts.get());
        assertEquals(0, others.get());

        List<KModule.Rec> recs = module.records(2 * PER_THREAD);
        assertEquals(2 * PER_THREAD, recs.size());
        Set<Long> seqs = new HashSet<>();
        Set<Integer> commandArgs = new HashSet<>(), textArgs = new HashSet<>();
        for (KModule.Rec r : recs) {
            assertTrue(r.secure);
            assertEquals(0xf00dbeefL, r.magic);
            seqs.add(r.seq);
            if (r.type == 8) {
                int i = Bytes.i32(r.payload, 8);
                byte[] want = new Bytes(336).u8(0, 20).i32(8, i).i64(16, 0x100000000L + i).array();
                assertArrayEquals("command " + i, want, head(r, 336));
                commandArgs.add(i);
            } else {
                assertEquals(10, r.type);
                int i = Bytes.i32(r.payload, 0);
                byte[] want = new Bytes(264).i32(0, i).text(4, "text-" + i).i32(260, -i).array();
                assertArrayEquals("text " + i, want, head(r, 264));
                textArgs.add(i);
            }
        }
        assertEquals(PER_THREAD, commandArgs.size());
        assertEquals(PER_THREAD, textArgs.size());
        // one sequence number each, 1 to 2000 after the set-up
        assertEquals(2 * PER_THREAD, seqs.size());
        for (long s = 1; s <= 2 * PER_THREAD; s++) assertTrue("seq " + s, seqs.contains(s));
    }
}
