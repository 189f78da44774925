package tramix.bridge;

/** The event texts of EventTextTest, against libkbridge.1. */
public class V1EventTextTest extends EventTextTest {}
