// Run before the calculation tests compiled to WebAssembly start under
// node: their environment is node's (GoogleTest reads its sharding,
// GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, from it).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () { Object.assign(ENV, process.env); });
