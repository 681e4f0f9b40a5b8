#include "dicom/toolkit.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimage/diregist.h> // registers the colour image module (RGB, YBR, palette)
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace quillon::dicom {

namespace {

std::atomic<bool> g_decodersRegistered{false};

} // namespace

void ensureToolkitReady()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The toolkit reads this when it opens each socket; an explicit setting wins.
        setenv("TCP_NODELAY", "1", 0);
        OFLog::configure(OFLogger::WARN_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        g_decodersRegistered = true;
    });
}

void releaseToolkit()
{
    if (!g_decodersRegistered.exchange(false))
        return;
    DJDecoderRegistration::cleanup();
    DcmRLEDecoderRegistration::cleanup();
    DJLSDecoderRegistration::cleanup();
}

} // namespace quillon::dicom
