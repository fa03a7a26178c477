// The hive tests' temporary directories and environment overrides serve the
// account tests too; their helpers need nothing but the standard library.
#include "hive/support/hive_env.cpp"
