/*
 * Keeps one function-local map from each PNG data address to its decoded image, together with a
 * count of the living EditorImages. get decodes the data on a miss and caches the result, and the
 * last destructor clears the map. Because the map is keyed by address, the same bytes at two
 * addresses are decoded twice, and a failed decode is cached as well.
 */
#include "editor/EditorImages.h"

#include <map>

namespace
{
struct Store
{
    int holders = 0;
    std::map<const void*, juce::Image> pictures;
};

Store& store() noexcept
{
    static Store s;
    return s;
}
} // namespace

EditorImages::EditorImages() noexcept
{
    ++store().holders;
}

EditorImages::~EditorImages()
{
    auto& s = store();
    if (--s.holders == 0)
        s.pictures.clear();
}

juce::Image EditorImages::get (const void* png, int pngSize) const
{
    auto& pictures = store().pictures;
    if (auto found = pictures.find (png); found != pictures.end())
        return found->second;

    auto image = juce::ImageFileFormat::loadFrom (png, (size_t) pngSize);
    pictures.emplace (png, image);
    return image;
}

int EditorImages::numHeld() noexcept
{
    return (int) store().pictures.size();
}
