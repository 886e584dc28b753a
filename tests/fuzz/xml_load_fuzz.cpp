// Outside XML through the DOM layer and the document base: whatever the bytes, loading must
// not crash or hang, and a document that loaded must save to bytes that load again.
#include "core/xml_component.h"
#include "platform/xml.h"

#include <cstdint>
#include <cstdlib>

namespace {

class Reader : public core::XmlParser {
public:
    Reader() : core::XmlParser(core::XML_MODE_TEXT) {}

protected:
    bool ParseDocument() override
    {
        const platform::xml::Node root = rootElement();
        int seen = 0;
        for (const platform::xml::Node& n : root.selectNodes(QStringLiteral("//*[@*]")))
            seen += n.attributes().size();
        return !root.nodeName().isEmpty() && seen >= 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    platform::xml::Document doc;
    if (doc.loadBytes(bytes)) {
        const platform::xml::Node root = doc.documentElement();
        (void)root.text();
        (void)root.selectNodes(QStringLiteral("//item/title | //dc:date | /*/*[1]"));
        const QByteArray saved = doc.toBytes();
        platform::xml::Document again;
        if (!again.loadBytes(saved))
            std::abort(); // what we write must read back
    }

    Reader reader;
    (void)reader.Load(QString::fromUtf8(bytes));
    return 0;
}
