// A small library for the module tests.
extern "C" int PluginAdd(int a, int b) { return a + b; }
extern "C" int PluginCounter() {
  static int n = 0;
  return ++n;
}
