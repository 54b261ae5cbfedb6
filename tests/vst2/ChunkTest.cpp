// Chunks through the plug-in file: the strip's own state blob, restored whole or not at all.
#include "Vst2TestSupport.h"

using namespace vst2_test;

namespace
{
// Loads the plug-in file, starts it at the test rate with 256-sample blocks, then applies each
// (index, value) pair in order through the host's parameter call; with empty Settings every
// parameter keeps the value it had after start.
std::unique_ptr<vst2host::Vst2Plugin> startedPlugin (const Settings& settings)
{
    auto plugin = loadPluginFile();
    plugin->start (kSampleRate, 256);

    for (auto [index, value] : settings)
        plugin->setParameter (index, value);

    return plugin;
}
} // namespace

TEST (Vst2Chunk, IsTheStripsStateAndRestoresEveryValue)
{
    auto saved = startedPlugin (busySettings());
    // Both the bank chunk (false) and the program chunk (true) come from the same instance, so the
    // test can require them to be byte-identical.
    const auto bank = saved->getChunk (false);
    const auto program = saved->getChunk (true);

    auto strip = referenceStrip (256, busySettings());
    juce::MemoryBlock stripState;
    strip->getStateInformation (stripState);
    // The bank chunk must match, byte for byte, the state a directly driven strip writes for the
    // same settings.
    EXPECT_EQ (bank, std::vector<uint8_t> ((const uint8_t*) stripState.getData(),
                                           (const uint8_t*) stripState.getData() + stripState.getSize()));
    EXPECT_EQ (program, bank);

    // Each pass restores into a fresh default instance, so one pass cannot succeed on values left
    // over from the pass before.
    for (bool programOnly : { false, true })
    {
        auto restored = startedPlugin ({});
        restored->setChunk (programOnly ? program : bank, programOnly);
        EXPECT_EQ (restored->getChunk(), bank);

        for (int i = 0; i < 62; ++i)
            EXPECT_EQ (restored->getParameter (i), saved->getParameter (i)) << i;
    }
}

TEST (Vst2Chunk, CorruptOrTruncatedChunkChangesNothing)
{
    const auto good = startedPlugin (busySettings())->getChunk();
    // The cases below cut at 8 bytes, at half the size and 4 bytes before the end, so the good
    // chunk must be long enough for those cuts to differ.
    ASSERT_GT (good.size(), 40u);

    auto plugin = startedPlugin ({});
    const auto before = plugin->getChunk();

    // Copies the good chunk and overwrites its four bytes at offset 4 with the given length in
    // host byte order; withLength (0), for example, keeps the text but claims it is empty.
    auto withLength = [&] (uint32_t length)
    {
        auto c = good;
        std::memcpy (c.data() + 4, &length, 4);
        return c;
    };

    struct Case { const char* what; std::vector<uint8_t> chunk; };
    const Case cases[] {
        { "header only", { good.begin(), good.begin() + 8 } },
        { "cut in the text", { good.begin(), good.begin() + (long) good.size() / 2 } },
        { "cut before the last tag ends", { good.begin(), good.end() - 4 } },
        { "wrong magic", [&] { auto c = good; c[0] = 'X'; return c; }() },
        { "length beyond the chunk", withLength ((uint32_t) good.size()) },
        { "length of 4 GiB - 1", withLength (0xffffffffu) },
        { "zero length", withLength (0) },
        { "not XML", [] { std::vector<uint8_t> c { 'V', 'C', '2', '!', 6, 0, 0, 0 }; for (char ch : "abcdef") c.push_back ((uint8_t) ch); return c; }() },
        { "one byte", { 'V' } },
        { "cut-off UTF-8 sequence in an attribute", [] {
              const std::string text = "<CORVEXSETTINGS Version=\"1.\xe9\x03\"/>";
              const auto blob = std::string ("VC2!") + (char) text.size() + std::string (3, '\0') + text + '\0';
              return std::vector<uint8_t> (blob.begin(), blob.end()); }() },
    };

    for (const auto& c : cases)
    {
        plugin->setChunk (c.chunk);
        EXPECT_EQ (plugin->getChunk(), before) << c.what;
    }

    // A size that does not fit 32 bits is refused, not cut to its low bits.
    auto chunk = good;
    // The size plus 2^32 has the true size in its low 32 bits, so keeping only those bits would
    // restore the chunk; a 0 answer and an unchanged chunk show the wide value is refused.
    EXPECT_EQ (plugin->dispatch (effSetChunk, 0, (int64_t) chunk.size() + (1LL << 32), chunk.data()), 0);
    EXPECT_EQ (plugin->getChunk(), before);
    EXPECT_EQ (plugin->dispatch (effSetChunk, 0, -1, chunk.data()), 0);
    EXPECT_EQ (plugin->dispatch (effSetChunk, 0, (int64_t) chunk.size(), nullptr), 0);
    EXPECT_EQ (plugin->getChunk(), before);

    // The whole chunk still restores afterwards.
    plugin->setChunk (good);
    // Without this check, a plug-in that rejected every chunk would pass all the checks above.
    EXPECT_EQ (plugin->getChunk(), good);
}
