// Starts the calculation's worker at once, so that the WebAssembly module
// loads while the page's script is still being read.
window.alleleWorker = new Worker('worker.js');
