// A module that names a function no library defines: the loader must refuse it.
extern "C" int layering_missing_function();
extern "C" int layering_calls_missing() { return layering_missing_function(); }
