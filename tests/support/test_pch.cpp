// The program that makes the test programs' shared precompiled header (see
// tests/support/CMakeLists.txt); its main is the test programs' own.
