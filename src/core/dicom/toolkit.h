#pragma once

namespace quillon::dicom {

// Prepares the toolkit once per process: its logger reports warnings and errors only, the
// image decoders are registered, and Nagle's algorithm is switched off for its sockets
// (without TCP_NODELAY every image on loopback waits about 50 ms for a delayed ACK).
// Every entry point of the layer calls it; calling it again does nothing.
void ensureToolkitReady();
// The end of the run, once no DICOM work runs any more: the decoders go. Nothing of the layer
// may be used afterwards.
void releaseToolkit();

} // namespace quillon::dicom
