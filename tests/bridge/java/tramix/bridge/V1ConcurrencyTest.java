package tramix.bridge;

/** The shared requests and events of ConcurrencyTest, against libkbridge.1. */
public class V1ConcurrencyTest extends ConcurrencyTest {}
