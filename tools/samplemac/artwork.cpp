/*
 * Builds in memory an artwork container and the PDF that one of its entries carries.
 * sampleArtworkFile() fills a header with descriptors made from the loop index, takes the PDF from
 * sampleArtworkPdf() and returns the serialised bytes. Nothing is random, so two calls give the
 * same pictures.
 */
#include "tools/samplemac/artwork.h"

#include "QxOptimizer/SArtFile/SArtFile.h"

#include <QImage>
#include <QList>

namespace {

SFFileHeader bitmap(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    SFFileHeader file;
    file.width = std::uint16_t(width);
    file.height = std::uint16_t(height);
    file.representation = SFImageRep::fromImage(image);
    return file;
}

}  // namespace

QByteArray samplemac::sampleArtworkPdf() {
    const QByteArray content("1 0 0 rg 0 0 30 20 re f\n");
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 20] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Each offset is taken just before its object is appended, because the cross-reference
        // table has to name the byte where "1 0 obj" and the others begin.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray samplemac::sampleArtworkFile() {
    SArtFile art;
    art.setOSVersion(10, 8, 5);
    art.setBuffer1(QByteArray::fromHex("00000001"));
    SFHeader header;
    for (int i = 0; i < 273; ++i) {
        // The colour follows from the index: entry 2 gives 0xff02060e. For high indexes the
        // product passes 24 bits, as 272 gives 0x1133770, but the extra bit falls into the alpha
        // byte, which is already full.
        const QRgb colour = 0xff000000u | QRgb(i * 0x010307);
        SFDescriptor entry{1, {bitmap(2 + i % 4, 2 + i % 3, colour)}};
        if (i == 6) entry.type = 2;
        if (i == 267 || i == 272) entry.files = {bitmap(32, 20, colour), bitmap(64, 40, colour)};
        if (i == 5) {
            SFFileHeader pdf;
            pdf.width = 30;
            pdf.height = 20;
            pdf.representation = SFImageRep::fromPdf(sampleArtworkPdf());
            entry = SFDescriptor{3, {pdf, bitmap(30, 20, 0xffff0000u), bitmap(60, 40, 0xffff0000u)}};
        }
        header.entries.append(entry);
    }
    art.header() = header;
    // A failed serialisation gives an empty array, so callers see no error text.
    return art.sartFileData().value_or(QByteArray());
}
