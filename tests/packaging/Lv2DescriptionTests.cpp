#include "core/Parameters.h"

#include <juce_core/juce_core.h>
#include <sord/sord.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The LV2 bundle's description as a checker reads it: its Turtle files parsed with sord, the RDF
// library of Debian's LV2 tools, and the properties LV2 gives each term checked where they are used.
namespace
{
const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string xsd = "http://www.w3.org/2001/XMLSchema#";
const std::string atom = "http://lv2plug.in/ns/ext/atom#";
const std::string doap = "http://usefulinc.com/ns/doap#";
const std::string foaf = "http://xmlns.com/foaf/0.1/";
constexpr const char* pluginUri = "urn:torvik-audio:vesper";

/** The statements of some Turtle files in one model. */
class Description
{
public:
    explicit Description (const std::vector<juce::File>& files)
    {
        for (const auto& file : files)
        {
            auto base = serd_node_new_file_uri (reinterpret_cast<const uint8_t*> (file.getFullPathName().toRawUTF8()), nullptr, nullptr, true);
            auto* env = serd_env_new (&base);
            auto* reader = sord_new_reader (model, env, SERD_TURTLE, nullptr);
            // A node without text, serd's answer to a path it cannot make a URI of, is a file not parsed.
            const uint8_t* const fileUri = base.buf;
            parsed = fileUri != nullptr && serd_reader_read_file (reader, fileUri) == SERD_SUCCESS && parsed;
            serd_reader_free (reader);
            serd_env_free (env);
            serd_node_free (&base);
        }
    }

    ~Description()
    {
        for (auto* node : nodes)
            sord_node_free (world, node);
        sord_free (model);
        sord_world_free (world);
    }

    Description (const Description&) = delete;
    Description& operator= (const Description&) = delete;

    bool parsed = true;

    SordNode* uri (const std::string& text) { return keep (sord_new_uri (world, reinterpret_cast<const uint8_t*> (text.c_str()))); }

    /** The objects of every statement with this subject and predicate. */
    std::vector<const SordNode*> objects (const SordNode* subject, const std::string& predicate) { return find (subject, uri (predicate), nullptr, SORD_OBJECT); }

    /** The subjects of every statement with this predicate and object. */
    std::vector<const SordNode*> subjects (const std::string& predicate, const SordNode* object) { return find (nullptr, uri (predicate), object, SORD_SUBJECT); }

private:
    SordNode* keep (SordNode* node)
    {
        nodes.push_back (node);
        return node;
    }

    std::vector<const SordNode*> find (const SordNode* s, const SordNode* p, const SordNode* o, SordQuadIndex which)
    {
        std::vector<const SordNode*> found;
        auto* iter = sord_search (model, s, p, o, nullptr);
        for (; ! sord_iter_end (iter); sord_iter_next (iter))
            found.push_back (keep (sord_node_copy (sord_iter_get_node (iter, which))));
        sord_iter_free (iter);
        return found;
    }

    SordWorld* world = sord_world_new();
    SordModel* model = sord_new (world, SORD_SPO | SORD_OPS, false);
    std::vector<SordNode*> nodes;
};

std::string text (const SordNode* node) { return reinterpret_cast<const char*> (sord_node_get_string (node)); }

std::string datatype (const SordNode* node)
{
    const auto* type = sord_node_get_datatype (node);
    return type != nullptr ? text (type) : std::string();
}

juce::File bundle() { return juce::File (VESPER_LV2_BUNDLE); }

class Lv2Description : public testing::Test
{
protected:
    Description description { { bundle().getChildFile ("manifest.ttl"), bundle().getChildFile ("dsp.ttl") } };
    const SordNode* plugin = description.uri (pluginUri);
};

TEST_F (Lv2Description, DescribesEachParameterWithTheTermsLv2DefinesForParameters)
{
    ASSERT_TRUE (description.parsed);
    for (const auto& info : parameterTable())
    {
        const auto* parameter = description.uri (std::string (pluginUri) + ":" + info.id);
        SCOPED_TRACE (info.id);
        EXPECT_EQ (description.objects (parameter, rdf + "type").size(), 1u);
        // lv2:portProperty (toggled, enumeration, logarithmic) belongs to ports, never to a parameter.
        EXPECT_TRUE (description.objects (parameter, lv2 + "portProperty").empty());

        const auto range = description.objects (parameter, rdfs + "range");
        const auto defaults = description.objects (parameter, lv2 + "default");
        ASSERT_EQ (range.size(), 1u);
        ASSERT_EQ (defaults.size(), 1u);

        if (info.isSwitch())
        {
            EXPECT_EQ (text (range[0]), atom + "Bool");
            EXPECT_EQ (datatype (defaults[0]), xsd + "boolean");
            EXPECT_EQ (text (defaults[0]), info.defaultValue > 0.5f ? "true" : "false");
            continue;
        }

        // A float range is written as floats: Turtle takes "100" for an xsd:integer.
        EXPECT_EQ (text (range[0]), atom + "Float");
        for (const auto& [term, expected] : { std::pair { "minimum", info.start }, { "maximum", info.end }, { "default", info.defaultValue } })
        {
            const auto values = description.objects (parameter, lv2 + term);
            ASSERT_EQ (values.size(), 1u) << term;
            EXPECT_TRUE (datatype (values[0]) == xsd + "decimal" || datatype (values[0]) == xsd + "double") << term << " " << text (values[0]);
            EXPECT_FLOAT_EQ (std::stof (text (values[0])), expected) << term;
        }
    }
}

TEST_F (Lv2Description, NamesAClassOfLv2sTheLicenceAndNoLinkIntoTheBundle)
{
    ASSERT_TRUE (description.parsed);

    // A class the LV2 core defines beneath lv2:Plugin, not the bare base class.
    Description core ({ juce::File ("/usr/lib/lv2/core.lv2/lv2core.ttl") });
    ASSERT_TRUE (core.parsed);
    std::vector<std::string> classes;
    for (const auto* type : description.objects (plugin, rdf + "type"))
        if (text (type) != lv2 + "Plugin")
            classes.push_back (text (type));
    ASSERT_EQ (classes.size(), 1u);
    const auto parents = core.objects (core.uri (classes[0]), rdfs + "subClassOf");
    ASSERT_EQ (parents.size(), 1u) << classes[0];
    EXPECT_EQ (text (parents[0]), lv2 + "Plugin");

    // The product's licence (LICENSES.md, packaging/linux/deb/copyright): the AGPL, version 3 only.
    const auto licences = description.objects (plugin, doap + "license");
    ASSERT_EQ (licences.size(), 1u);
    EXPECT_EQ (text (licences[0]), "http://spdx.org/licenses/AGPL-3.0-only");

    // The maintainer is named, and none of its links resolves to a file of the bundle.
    const auto maintainers = description.objects (plugin, doap + "maintainer");
    ASSERT_EQ (maintainers.size(), 1u);
    EXPECT_EQ (description.objects (maintainers[0], foaf + "name").size(), 1u);
    for (const auto* link : { "homepage", "mbox" })
        for (const auto* target : description.objects (maintainers[0], foaf + link))
            EXPECT_FALSE (juce::String (text (target)).startsWith ("file:")) << link << " " << text (target);
}
} // namespace
