// The data script a day page draws from: a minute without a steam
// generator's result breaks its line, and no text of the service's files
// becomes code of the page.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/test_support.h"
#include "tests/tools/steamgen_review/output_folder_fixture.h"
#include "tools/steamgen_review/day_data.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/script_text.h"

namespace {

const char* const kDay = "qrm2_2024_03_14";

// The rows of SG n in the script, up to its next key.
std::string RowsOf(const std::string& script, int n)
{
    std::size_t at = 0;
    for (int sg = 1; sg <= n; ++sg) {
        at = script.find("\"rows\":[", at + 1);
    }
    return script.substr(at, script.find("\"missing\"", at) - at);
}

TEST(DayData, MinuteWithoutTheSteamGeneratorBreaksItsLineOnly)
{
    TempDir dir;
    std::string plot = "START\n" + fixture::QuietMinutes({0});
    for (int n : {1, 3, 4}) {
        plot += fixture::PlotBlock(n, "60");
    }
    plot += fixture::QuietMinutes({2}) + fixture::Trailer(dir.path(), "qrm2_2024_03_15");
    fixture::WriteDay(dir.path(), kDay, plot, "", "");
    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(ScanOutputFolder(dir.path(), folder, error)) << error;
    const std::string script = DayDataScript(ReviewDay(LoadDay(folder.days.front())));

    EXPECT_EQ(script.rfind("reviewDay({", 0), 0u);
    EXPECT_EQ(RowsOf(script, 2), "\"rows\":[[0,0.5,0.1,1e-05,0.5,0.1,1e-05],\n[60,null,null,null,null,null,null],\n"
                                 "[120,0.5,0.1,1e-05,0.5,0.1,1e-05]],\n");
    EXPECT_EQ(RowsOf(script, 1).find("null"), std::string::npos);
    EXPECT_NE(script.find("\"missing\":[[60,120]]"), std::string::npos) << "shaded over the whole minute";
}

TEST(DayData, FileTextsStayData)
{
    const struct {
        PlotValue value;
        const char* script;
    } values[] = {
        {{"1.5", 1.5}, "1.5"},
        {{"-2e-05", -2e-05}, "-2e-05"},
        {{"nan", NAN}, "null"},
        {{"alert(1)", 1.0}, "1"},
        {{"e5", 5.0}, "5"},
        {{"1-2", 1.0}, "1"},
    };
    for (const auto& c : values) {
        EXPECT_EQ(ScriptValue(c.value), c.script) << c.value.text;
    }
    EXPECT_EQ(ScriptString("a\"b\\c</script>\n"), "\"a\\\"b\\\\c\\u003c/script>\\u000a\"");
}

}  // namespace
