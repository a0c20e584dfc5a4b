// Feeds arbitrary bytes to the chart template reader. Checks: nothing crashes; whatever it
// accepts is written back to a text that reads as the same look.
#include "charts/mn_ChartTemplate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto look = ParseChartTemplate(bytes);
    if (!look)
        return 0;
    const auto again = ParseChartTemplate(ChartTemplateText(*look));
    if (!again || !(*again == *look)) {
        std::fprintf(stderr, "chart_template: a template read back differently\n");
        std::abort();
    }
    return 0;
}
