// Calls a function it only declares: this compiles, but linking needs a definition.
int probeMissing();
int probeEngine() { return probeMissing(); }
