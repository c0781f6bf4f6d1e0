// Decode content encoding against a loopback server: the Whole loop writes the body
// decoded from its Content-Encoding, and "Done." names both sizes; a coding it
// cannot undo is saved as received and said so; corrupt data stops the loop
// with where it broke. Off, the bytes are written as received.
#include <QAction>
#include <QPushButton>
#include <QtTest>

#include "content_encoders.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "test_data.h"
#include "ui/tform1.h"

namespace {

std::string gzip(const std::string& data)
{
    return gzipEncode(data);
}

// Frames a body for Transfer-Encoding: chunked. Each part is preceded by its length in hex, so a
// full part of 7000 bytes begins "1b58" and one of 5000 begins "1388"; substr cuts the last part
// to what is left. An empty body gives only the closing chunk. The size must not be 0, or the loop
// would never advance.
std::string chunked(const std::string& body, std::size_t size)
{
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += size) {
        const std::string part = body.substr(at, size);
        // Holds 13 hex digits, CR LF and the terminating null, far more than the part sizes used
        // here need.
        char length[16];
        std::snprintf(length, sizeof length, "%zx\r\n", part.size());
        out += length + part + "\r\n";
    }
    // The chunk of length 0 ends the body, and the empty line after it closes an empty trailer
    // section.
    return out + "0\r\n\r\n";
}

} // namespace

// Every test, and every row of a test with data, gets its own window from init. Most turn decoding
// on through the menu action, run whole() on a prepared response, then compare the saved file and
// the last notice.
class DecodeTest : public FormTestBase {
    Q_OBJECT

    // Noise that does not compress around a run that does: the encoded body spans many chunks.
    const std::string original = noiseBytes(120000, 5) + std::string(300000, 'z') + noiseBytes(80000, 9);

    // Looked up again at each call, because theChoiceIsRemembered replaces the window and a kept
    // pointer would outlive its form.
    QAction* decodeItem() { return form->findChild<QAction*>(QStringLiteral("actionDecode")); }

    // The Whole loop over a loopback server that sends the response in
    // pieces of this size, one write each.
    void whole(const std::string& response, std::size_t pieceSize, const std::string& path)
    {
        // The server holds its answer until the request's header has ended. The piece size is
        // independent of any chunk size in the response, so pieces can end in the middle of a
        // chunk.
        sendOver(LoopbackServer::Script().waitForHeaderEnd().sendChunks(response, pieceSize),
                 "GET /body HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        retrieve();
        // Both answers are queued before the click, since the click is what brings up the prompt
        // and the save dialog.
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        // Drops what connecting and the first Retrieve may have shown, so that the callers'
        // notices.back() comes from the loop.
        notices.clear();
        ui->whole->click();
        // The loop's end alone is not enough: the file may be read only once the session has
        // stopped writing too.
        QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded() && !form->session().writing(), 20000);
        QVERIFY(!notices.empty());
    }

private slots:
    void init() { QVERIFY(openForm(true)); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void theLoopWritesTheBodyDecodedAndNamesBothSizes_data()
    {
        QTest::addColumn<bool>("chunkedFraming");
        QTest::newRow("Content-Length") << false;
        QTest::newRow("chunked") << true;
    }

    void theLoopWritesTheBodyDecodedAndNamesBothSizes()
    {
        QFETCH(bool, chunkedFraming);
        decodeItem()->trigger();
        // Shows that the trigger really switched decoding on; offTheBytesAreWrittenAsReceived
        // relies on a new window starting with it off.
        QVERIFY(form->session().decoding());
        const std::string encoded = gzip(original);
        QVERIFY(!encoded.empty());
        // The two headers also vary the spelling: "GZip", and the alias "x-gzip" under a
        // lower-case field name. The notice is expected to say "gzip" for both.
        const std::string header =
            chunkedFraming
                ? "HTTP/1.1 200 OK\r\nContent-Encoding: GZip\r\nTransfer-Encoding: chunked\r\n\r\n"
                : "HTTP/1.1 200 OK\r\ncontent-encoding: x-gzip\r\nContent-Length: " + std::to_string(encoded.size()) +
                      "\r\n\r\n";
        // Chunks of 7000 bytes against pieces of 9000 put chunk borders inside the pieces.
        const std::string body = chunkedFraming ? chunked(encoded, 7000) : encoded;
        whole(header + body, 9000, dir->file("page.html"));
        QVERIFY(TempDir::read(dir->file("page.html")) == original);
        // The received size is that of the encoded body alone, without the header or the chunk
        // framing.
        QCOMPARE(notices.back().text, "Done. The file holds " + std::to_string(original.size()) +
                                          " bytes, decoded (gzip) from " + std::to_string(encoded.size()) +
                                          " bytes received.");
    }

    // Each coding and stacks of them, undone from the right, in any letter case.
    void everyCodingAndStackIsUndone_data()
    {
        // "field" goes into the response as written, while "named" is the list the notice must
        // show and also the recipe for encoding the body.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("named");
        QTest::newRow("deflate, zlib-wrapped") << "deflate"
                                               << "deflate";
        QTest::newRow("deflate, raw") << "Deflate"
                                      << "deflate";
        QTest::newRow("br") << "br"
                            << "br";
        QTest::newRow("zstd") << "ZSTD"
                              << "zstd";
        QTest::newRow("gzip then br") << "gzip, br"
                                      << "gzip, br";
        // The line break inside the value starts a second Content-Encoding field; both fields must
        // be read as one list, in order.
        QTest::newRow("two fields, four deep") << "gzip, zstd\r\nContent-Encoding: identity, br, deflate"
                                               << "gzip, zstd, identity, br, deflate";
    }

    void everyCodingAndStackIsUndone()
    {
        QFETCH(QString, field);
        QFETCH(QString, named);
        decodeItem()->trigger();
        // Applied in the order listed; a raw deflate body for the row that says so.
        const bool raw = QString::fromLatin1(QTest::currentDataTag()).contains(QStringLiteral("raw"));
        std::string encoded = original;
        for (QString token : named.split(QStringLiteral(", "))) {
            // For deflate, a window of 15 bits gives the zlib wrapper and -15 a raw stream.
            // "identity" matches no branch and leaves the data as it is, yet the notice still
            // names it.
            if (token == QStringLiteral("gzip"))
                encoded = gzipEncode(encoded);
            else if (token == QStringLiteral("deflate"))
                encoded = zlibEncode(encoded, raw ? -15 : 15);
            else if (token == QStringLiteral("br"))
                encoded = brotliEncode(encoded);
            else if (token == QStringLiteral("zstd"))
                encoded = zstdEncode(encoded);
            QVERIFY(!encoded.empty());
        }
        const std::string header =
            "HTTP/1.1 200 OK\r\nContent-Encoding: " + field.toStdString() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
        whole(header + chunked(encoded, 5000), 6000, dir->file("out.bin"));
        QVERIFY(TempDir::read(dir->file("out.bin")) == original);
        QCOMPARE(notices.back().text, "Done. The file holds " + std::to_string(original.size()) + " bytes, decoded (" +
                                          named.toStdString() + ") from " + std::to_string(encoded.size()) +
                                          " bytes received.");
    }

    // The action is not triggered here, so the gzip body must reach the file unchanged and "Done."
    // comes without sizes.
    void offTheBytesAreWrittenAsReceived()
    {
        QVERIFY(!form->session().decoding());
        const std::string encoded = gzip(original);
        const std::string header =
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(encoded.size()) +
            "\r\n\r\n";
        whole(header + encoded, 9000, dir->file("raw.gz"));
        QVERIFY(TempDir::read(dir->file("raw.gz")) == encoded);
        QCOMPARE(notices.back().text, std::string("Done."));
    }

    void aCodingItCannotUndoIsSavedAsReceivedAndSaidSo()
    {
        decodeItem()->trigger();
        const std::string body = patternBytes(5000, 3, 1);
        // The Content-Length is written out as 5000 and must stay equal to the size of the body
        // made above.
        whole("HTTP/1.1 200 OK\r\nContent-Encoding: compress\r\nContent-Length: 5000\r\n\r\n" + body, 2000,
              dir->file("z.bin"));
        QVERIFY(TempDir::read(dir->file("z.bin")) == body);
        QCOMPARE(notices.back().text, std::string("The content encoding compress cannot be decoded: the file holds "
                                                  "the body as received, 5000 bytes."));
        // Marked as an error although all 5000 bytes were saved, because the file does not hold
        // decoded content.
        QVERIFY(notices.back().error);
    }

    void corruptDataStopsTheLoopWithWhereItBroke()
    {
        decodeItem()->trigger();
        std::string encoded = gzip(original);
        // The XOR always changes the byte, and the middle of the stream lies well past the gzip
        // header. The size stays the same, so the Content-Length still holds and only the decoder
        // can notice.
        encoded[encoded.size() / 2] = static_cast<char>(encoded[encoded.size() / 2] ^ 0x55);
        const std::string header =
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(encoded.size()) +
            "\r\n\r\n";
        whole(header + encoded, 9000, dir->file("broken.bin"));
        const Notice& last = notices.back();
        // rfind with position 0 matches only at the start of the text.
        QVERIFY2(last.text.rfind("Could not decode the gzip content at byte ", 0) == 0, last.text.c_str());
        QVERIFY(last.error);
        for (const Notice& n : notices)
            QVERIFY2(n.text.find("Done.") == std::string::npos, n.text.c_str());
        // The offset lies in the encoded body, and the file holds what the message says.
        const std::size_t at =
            std::stoul(last.text.substr(std::string("Could not decode the gzip content at byte ").size()));
        // The offset may equal the full size, since damage can go unnoticed until the checksum at
        // the end of the gzip stream.
        QVERIFY(at <= encoded.size());
        const std::string held = TempDir::read(dir->file("broken.bin"));
        QVERIFY2(last.text.find("The file holds " + std::to_string(held.size()) + " decoded bytes.") !=
                     std::string::npos,
                 last.text.c_str());
    }

    void aTruncatedStreamIsNoSuccess()
    {
        decodeItem()->trigger();
        const std::string full = gzip(original);
        // The Content-Length below is that of the half, so the HTTP body arrives complete and only
        // the gzip stream inside it is cut short.
        const std::string encoded = full.substr(0, full.size() / 2);
        const std::string length = std::to_string(encoded.size());
        const std::string header =
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + length + "\r\n\r\n";
        whole(header + encoded, 700, dir->file("cut.bin"));
        // The decoder uses up all it was given before it can tell that the end is missing, so the
        // offset is exactly the received length.
        QVERIFY2(notices.back().text.rfind("Could not decode the gzip content at byte " + length + ": ", 0) == 0,
                 notices.back().text.c_str());
        QVERIFY(notices.back().error);
    }

    void theChoiceIsRemembered()
    {
        decodeItem()->trigger();
        QVERIFY(reopenForm(true));
        QVERIFY(decodeItem()->isChecked());
        QVERIFY(form->session().decoding());
        const std::string settings = TempDir::read(form->settingsPath());
        // Matching both lines together also fixes their order and the CR LF line ends in the
        // settings file.
        QVERIFY2(settings.find("AutoWait=1000\r\nDecode=1\r\n") != std::string::npos, settings.c_str());
    }
};

BRACKENFOLD_QTEST_MAIN(DecodeTest)
#include "decode_test.moc"
