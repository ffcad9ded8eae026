/*
 * Collects every URL handed to the open slot, in call order.
 */
#include "tests/app/doubles/UrlRecorder.h"

namespace brisquel::test {

void UrlRecorder::open(const QUrl &url)
{
    opened.append(url);
}

} // namespace brisquel::test
