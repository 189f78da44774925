package tramix.bridge;

/** The family lookup's limit of LookupLimitTest, against libkbridge.1. */
public class V1LookupLimitTest extends LookupLimitTest {}
