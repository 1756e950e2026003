// The local recogniser: its rules as tables, the search for the program and the model, transcription
// through a scripted program (what a real run cannot show at will: fillers, bad UTF-8, chosen progress,
// failures) and through the real whisper-cli that the set-up script builds, on a broken model and on a
// model of seeded random weights that this test writes.
#include "core/app_settings.h"
#include "core/worker.h"
#include "services/meetings/whisper.h"

#include "off_ui.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <qfloat16.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Appends four bytes in little-endian order, for the counts and extents of the model as well as
// the size fields of the WAV header.
void putLe32(QByteArray &out, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// A whisper model in ggml's format with seeded random weights: one layer each way, width 64, a
// vocabulary of the 256 bytes (the program bars " " at the start). It hears nothing, and always says "A".
QByteArray randomWhisperModel()
{
    // 51,864 tokens is the vocabulary of an English-only model, in which 50,256 ends the text; the
    // run on this model asks for "en". The other numbers set the tensor shapes below and must
    // agree with them.
    constexpr int vocab = 51864, audioCtx = 1500, width = 64, textCtx = 448, mels = 80, fft = 201, endOfText = 50256;
    QRandomGenerator random(84);
    QByteArray out;
    putLe32(out, 0x67676d6c);
    // The order is fixed, as the fields have no names in the file: vocabulary, then context,
    // width, heads and layers for the encoder, the same four for the decoder, mel bands, and 1 for
    // half-precision weights.
    for (int value : {vocab, audioCtx, width, 1, 1, textCtx, width, 1, 1, mels, 1})
        putLe32(out, value);
    putLe32(out, mels);
    putLe32(out, fft);
    // The mel filter table, 80 × 201 = 16,080 small positive floats, comes before the vocabulary.
    // The seed is fixed, so each run writes the same model.
    for (int i = 0; i < mels * fft; ++i) {
        const float value = float(random.bounded(1.0) * 0.01);
        out.append(reinterpret_cast<const char *>(&value), 4);
    }
    putLe32(out, 256);
    // The id of a token is its place in this list, so byte 65, "A", is token 65. The weights of
    // the token embedding below rely on that.
    for (int byte = 0; byte < 256; ++byte) {
        putLe32(out, 1);
        out.append(char(byte));
    }
    // Writes one tensor: number of extents, name length, type, extents, name, then the values.
    // Nothing separates one tensor from the next, so the number of values must match the extents
    // exactly. The extents start with the fastest-varying one: in {width, vocab} the row of token
    // t begins at t × width.
    const auto tensor = [&](const QByteArray &name, QList<int> shape, bool half) {
        putLe32(out, qint32(shape.size()));
        putLe32(out, qint32(name.size()));
        putLe32(out, half ? 1 : 0);
        qint64 count = 1;
        for (int extent : shape) {
            putLe32(out, extent);
            count *= extent;
        }
        out += name;
        for (qint64 i = 0; i < count; ++i) {
            // Drawn for every value, even one replaced below, so fixing a tensor's content does
            // not shift the random numbers of those after it. The range is -0.2 to 0.2.
            float value = float(random.bounded(2.0) - 1.0) * 0.2f;
            // The decoder's output is one fixed direction, along which the end of text leads and "A"
            // follows: the first step (where the end is barred) says "A", the second ends it.
            if (name == "decoder.ln.weight")
                value = 0;
            else if (name == "decoder.ln.bias")
                value = i == 0 ? 1 : 0;
            else if (name == "decoder.token_embedding.weight")
                value = i == qint64(endOfText) * width ? 30 : i == qint64('A') * width ? 25 : value / 10;
            // A token's score is its row times the decoder's output, which is 1 in the first place
            // and 0 elsewhere, so only the first value of a row counts. The end of text scores 30,
            // "A" 25 and the others at most 0.02 either way. Half precision holds 30 and 25
            // exactly.
            if (half) {
                const qfloat16 small(value);
                out.append(reinterpret_cast<const char *>(&small), 2);
            } else {
                out.append(reinterpret_cast<const char *>(&value), 4);
            }
        }
    };
    // The tensors of one layer; the prefix decides whether it belongs to the encoder or the
    // decoder. Matrices go out in half precision, biases and norms in full.
    const auto block = [&](const QByteArray &prefix) {
        tensor(prefix + "mlp_ln.weight", {width}, false);
        tensor(prefix + "mlp_ln.bias", {width}, false);
        tensor(prefix + "mlp.0.weight", {width, 4 * width}, true);
        tensor(prefix + "mlp.0.bias", {4 * width}, false);
        tensor(prefix + "mlp.2.weight", {4 * width, width}, true);
        tensor(prefix + "mlp.2.bias", {width}, false);
        for (const QByteArray &attention : {QByteArray("attn"), QByteArray("cross_attn")}) {
            // Only a decoder layer attends to the encoder's output, so an encoder layer stops
            // after its self-attention.
            if (attention == "cross_attn" && !prefix.startsWith("decoder"))
                break;
            tensor(prefix + attention + "_ln.weight", {width}, false);
            tensor(prefix + attention + "_ln.bias", {width}, false);
            tensor(prefix + attention + ".query.weight", {width, width}, true);
            tensor(prefix + attention + ".query.bias", {width}, false);
            // The key has a weight but no bias, unlike query, value and output: that is how
            // Whisper's attention is built.
            tensor(prefix + attention + ".key.weight", {width, width}, true);
            tensor(prefix + attention + ".value.weight", {width, width}, true);
            tensor(prefix + attention + ".value.bias", {width}, false);
            tensor(prefix + attention + ".out.weight", {width, width}, true);
            tensor(prefix + attention + ".out.bias", {width}, false);
        }
    };
    tensor("encoder.positional_embedding", {width, audioCtx}, false);
    tensor("encoder.conv1.weight", {3, mels, width}, true);
    tensor("encoder.conv1.bias", {1, width}, false);
    tensor("encoder.conv2.weight", {3, width, width}, true);
    tensor("encoder.conv2.bias", {1, width}, false);
    tensor("encoder.ln_post.weight", {width}, false);
    tensor("encoder.ln_post.bias", {width}, false);
    block("encoder.blocks.0.");
    tensor("decoder.positional_embedding", {width, textCtx}, false);
    // One row of 64 for each of the 51,864 tokens. The same matrix turns the decoder's output into
    // scores, which is why the fixed values sit here.
    tensor("decoder.token_embedding.weight", {width, vocab}, true);
    tensor("decoder.ln.weight", {width}, false);
    tensor("decoder.ln.bias", {width}, false);
    block("decoder.blocks.0.");
    return out;
}

// 16 kHz mono 16-bit PCM: a tone of `ms` at the given amplitude.
QByteArray toneWav(int ms, double amplitude)
{
    QByteArray samples;
    // 16 samples make a millisecond, so 500 ms give 8,000 samples, 16,000 bytes, and a file of
    // 16,044 with its header.
    for (int i = 0; i < ms * 16; ++i) {
        // A 440 Hz sine. The amplitude is a share of full scale and has to stay within 1 to fit 16
        // bits: 0.5 peaks near 16,384, 0.003 near 98.
        const auto value = qint16(std::lround(amplitude * 32767 * std::sin(i * 2 * M_PI * 440 / 16000)));
        char bytes[2];
        qToLittleEndian(value, bytes);
        samples.append(bytes, 2);
    }
    QByteArray header;
    const auto add16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        header.append(b, 2);
    };
    header += "RIFF";
    // 36 is the rest of the header after this field, so the value is the file size less 8.
    putLe32(header, 36 + qint32(samples.size()));
    header += "WAVEfmt ";
    putLe32(header, 16);
    add16(1);
    add16(1);
    putLe32(header, 16000);
    putLe32(header, 32000);
    add16(2);
    add16(16);
    header += "data";
    putLe32(header, qint32(samples.size()));
    return header + samples;
}

// Does its file work off the UI thread and creates the folders above the path, so a test can name
// a nested file directly.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    testenv::offUi([path, bytes, executable] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // Adds the right to run to whatever rights the new file has; without it neither the search
        // nor a process start could use a script as a program.
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    });
}

// A file that is missing or cannot be opened reads as empty, so a comparison with real content
// fails instead of the helper.
QByteArray readFile(const QString &path)
{
    return testenv::offUi([path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
}

// The padded copies now in the temporary folder. The tests expect an empty list after each
// transcription, so none may be left there from before.
QStringList padCopies()
{
    return testenv::offUi([] { return QDir(QDir::tempPath()).entryList({QStringLiteral("trelk_helper_pad_*")}); });
}

QString realWhisperCli()
{
    return QDir(testenv::binDir()).absoluteFilePath(QStringLiteral("../whisper/bin/whisper-cli"));
}

// What one transcription led to. After a WhisperException only `failure` and the progress so far
// are filled; after a normal end `failure` stays empty.
struct Outcome {
    QString transcript;
    QString failure;
    QList<double> progress;
};

Outcome transcribe(const QString &file, const QString &language = QStringLiteral("ru"))
{
    Outcome outcome;
    // Shared with the callback, which keeps the list alive even if it is called after this
    // function has returned.
    auto progress = std::make_shared<QList<double>>();
    try {
        // If the wait ends without a value the transcript becomes "(no end)", which matches no
        // expected text, so a hung run cannot pass for an empty transcript.
        outcome.transcript =
            testenv::await(Whisper::instance().transcribe(file, language, [progress](double fraction) { *progress << fraction; }), 120000)
                .value_or(QStringLiteral("(no end)"));
    } catch (const WhisperException &failure) {
        outcome.failure = failure.message();
    }
    outcome.progress = *progress;
    return outcome;
}

} // namespace

// The settings are one object that keeps its values from test to test, so a test that transcribes
// first calls use() with its own program and model. The temporary folder is shared as well, and
// tests that reuse a file name write or remove the file themselves.
class TestWhisper : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    AppSettings *_settings = nullptr;
    QString _model;

    // Waits for both settings to be stored, so a transcription started next works with them. An
    // empty string takes a setting away and leaves the choice to the search.
    void use(const QString &program, const QString &model)
    {
        QVERIFY(testenv::awaitVoid(_settings->setWhisperPath(program)));
        QVERIFY(testenv::awaitVoid(_settings->setWhisperModel(model)));
    }

    // A scripted recogniser: records its arguments and the size of the file it got, then runs `body`.
    QString script(const QString &body)
    {
        const QString path = _dir.filePath(QStringLiteral("bin/whisper-cli"));
        // The arguments are saved first, one to a line, because the loop then shifts them away
        // until "-f" is in front and the file's path is "$2". Both records lie next to the script,
        // as "$0.args" and "$0.size".
        writeFile(path,
                  ("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                   "while [ \"$1\" != -f ]; do shift; done; stat -c %s \"$2\" > \"$0.size\"\n"
                   + body + "\n")
                      .toUtf8(),
                  true);
        // The path is the same for every script, so records of an earlier run have to go:
        // refusedBeforeTheProgram takes a missing ".args" as proof that nothing was started.
        testenv::offUi([path] {
            QFile::remove(path + QStringLiteral(".args"));
            QFile::remove(path + QStringLiteral(".size"));
        });
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the settings are opened, so that they are read from and stored in the
        // isolated folders.
        testenv::isolateUserFolders();
        _settings = *testenv::await(AppSettings::init());
        QVERIFY(_settings);
        _model = _dir.filePath(QStringLiteral("models/ggml-test.bin"));
        // The scripts never open the model; the file only has to exist for the setting to be
        // accepted.
        writeFile(_model, "not read by the scripted program");
    }

    void threads_data()
    {
        QTest::addColumn<int>("processors");
        QTest::addColumn<int>("threads");
        for (int processors : {1, 2, 3, 4})
            QTest::addRow("%d processors", processors) << processors << 2;
        // Four at six processors shows that the count is not simply halved, which would give 3.
        // Below that it never falls under 2, even on one processor.
        QTest::newRow("6 processors") << 6 << 4;
        QTest::newRow("16 processors") << 16 << 8;
    }
    void threads()
    {
        QFETCH(int, processors);
        QFETCH(int, threads);
        QCOMPARE(whisperThreads(processors), threads);
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QStringList>("expected");
        // An empty language becomes "auto". "-nt" drops the time stamps, "-pp" prints the progress
        // that the transcription reads, and "-mc 0" carries no earlier text over as context.
        QTest::newRow("empty language") << QString() << 4
                                        << QStringList{"-m", "/m.bin", "-f", "/a.wav", "-l", "auto", "-nt", "-pp", "-mc", "0", "-t", "4"};
        QTest::newRow("spaces around") << QStringLiteral("  ru ") << 2
                                       << QStringList{"-m", "/m.bin", "-f", "/a.wav", "-l", "ru", "-nt", "-pp", "-mc", "0", "-t", "2"};
        // A count of 0 leaves "-t" out altogether, and the program uses its own default.
        QTest::newRow("no thread count") << QStringLiteral("en") << 0
                                         << QStringList{"-m", "/m.bin", "-f", "/a.wav", "-l", "en", "-nt", "-pp", "-mc", "0"};
    }
    void arguments()
    {
        QFETCH(QString, language);
        QFETCH(int, threads);
        QFETCH(QStringList, expected);
        QCOMPARE(whisperArgs(language, QStringLiteral("/m.bin"), threads, QStringLiteral("/a.wav")), expected);
    }

    void progressLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("progress"); // -1: none
        QTest::newRow("two spaces") << QStringLiteral("whisper_print_progress_callback: progress =  45%") << 0.45;
        // A share over 100% is capped at 1.0, so progress cannot run past the end.
        QTest::newRow("past the end") << QStringLiteral("progress = 250%") << 1.0;
        QTest::newRow("first match") << QStringLiteral("progress=5 % then progress = 9%") << 0.05;
        QTest::newRow("no number") << QStringLiteral("progress = %") << -1.0;
        QTest::newRow("another line") << QStringLiteral("whisper_init_from_file: loading model") << -1.0;
    }
    void progressLines()
    {
        QFETCH(QString, line);
        QFETCH(double, progress);
        const std::optional<double> parsed = parseWhisperProgress(line);
        // -1 can stand for "no progress in this line" because no parsed share is negative.
        QCOMPARE(parsed.value_or(-1.0), progress);
    }

    void transcripts_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("cleaned");
        // Each line is cleaned by itself: the stamp goes, runs of spaces shrink to one, the
        // "main:" line is dropped, and what is left is joined with single spaces.
        QTest::newRow("stamp, spaces and log lines")
            << QStringLiteral("[00:00:00.000 --> 00:00:02.000]   Привет   мир\nmain: processing 'a.wav'\n\n  ещё раз  \n")
            << QStringLiteral("Привет мир ещё раз");
        // Only a bracket at the very start of the line is taken for a stamp; later ones may be
        // part of the speech.
        QTest::newRow("only the first stamp goes") << QStringLiteral("[a] [b] слово") << QStringLiteral("[b] слово");
        QTest::newRow("the program's own lines")
            << QStringLiteral("whisper_init: x\nggml_init: y\nsystem_info: z\noutput_txt: w\nтекст") << QStringLiteral("текст");
        QTest::newRow("filler with marks") << QStringLiteral("Спасибо за просмотр!!! и дальше слова") << QStringLiteral("и дальше слова");
        // Fillers are found in any case and in the middle of a line, along with the marks after
        // them; the words on both sides stay.
        QTest::newRow("filler in capitals") << QStringLiteral("Начало. THANKS FOR WATCHING... конец") << QStringLiteral("Начало. конец");
        QTest::newRow("fillers across lines")
            << QStringLiteral("Продолжение следует…\nСубтитры сделал DimaTorzok\nПодписывайтесь на канал.")
            << QString();
        QTest::newRow("a credit line") << QStringLiteral("Текст Редактор субтитров А.Синецкая Корректор А.Егорова")
                                       << QStringLiteral("Текст");
        QTest::newRow("nothing") << QStringLiteral("\n \n") << QString();
    }
    void transcripts()
    {
        QFETCH(QString, output);
        QFETCH(QString, cleaned);
        QCOMPARE(cleanTranscript(output), cleaned);
    }

    void outputTail()
    {
        QStringList lines;
        for (int i = 1; i <= 12; ++i)
            lines << QStringLiteral("  line %1  ").arg(i) << QString();
        QCOMPARE(lastOutputLines(lines.join(QLatin1Char('\n'))),
                 QStringLiteral("line 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline 12"));
        QCOMPARE(lastOutputLines(QStringLiteral(" \n")), QString());
    }

    void eta_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("label");
        // The time left is elapsed × (1 - fraction) / fraction: 100 s at 0.25 leaves 300 s, shown
        // as 5:00. From a minute on the label has minutes and seconds, below that seconds.
        QTest::newRow("30 s at half") << 30000 << 0.5 << QStringLiteral("осталось ~30 с");
        QTest::newRow("100 s at a quarter") << 100000 << 0.25 << QStringLiteral("осталось ~5:00");
        QTest::newRow("65 s left") << 65000 << 0.5 << QStringLiteral("осталось ~1:05");
        QTest::newRow("3 s left") << 3000 << 0.5 << QStringLiteral("осталось ~3 с");
        // The estimate is held back when it says little: under 3 s left, too early in the run
        // (0.04) or at the end (1.0).
        QTest::newRow("2 s left") << 2000 << 0.5 << QString();
        QTest::newRow("fraction 0.04") << 30000 << 0.04 << QString();
        QTest::newRow("fraction 1") << 30000 << 1.0 << QString();
    }
    void eta()
    {
        QFETCH(int, elapsedMs);
        QFETCH(double, fraction);
        QFETCH(QString, label);
        QCOMPARE(transcribeEta(std::chrono::milliseconds(elapsedMs), fraction), label);
    }

    void programNames()
    {
        // The name decides before the position: whisper-cli, in any case, beats whisper-cpp and
        // main listed ahead of it. Between equal names the first one wins.
        QCOMPARE(pickWhisperBinary({"/a/main", "/b/whisper-cpp", "/c/Whisper-CLI", "/d/whisper-cli"}), QStringLiteral("/c/Whisper-CLI"));
        QCOMPARE(pickWhisperBinary({"/a/main", "C:\\w\\main"}), QStringLiteral("/a/main"));
        // Only known names count; a plain "whisper" is not one of them.
        QCOMPARE(pickWhisperBinary({"/a/whisper", "/b/README"}), QString());
        QVERIFY(isDeprecatedWhisperName(QStringLiteral("C:\\whisper\\MAIN.EXE")));
        QVERIFY(isDeprecatedWhisperName(QStringLiteral("/opt/whisper/main")));
        // Only the last part of the path is judged, so a folder called "main" does not make the
        // program an old one.
        QVERIFY(!isDeprecatedWhisperName(QStringLiteral("/opt/main/whisper-cli")));
    }

    // The program's own folder is searched without following links, then the PATH in its order; an older
    // name in the setting serves only when nothing else is found, and then gives way.
    void programSearch()
    {
        const QString home = _dir.filePath(QStringLiteral("search/whisper"));
        const QString outside = _dir.filePath(QStringLiteral("search/outside/whisper-cli"));
        // Lies two folders down and has the less preferred name. It can only win because the
        // better-named link in the same home is passed over.
        const QString deep = QDir(home).filePath(QStringLiteral("release/bin/whisper-cpp"));
        const QString onPath = _dir.filePath(QStringLiteral("search/tools/whisper-cli"));
        const QString older = _dir.filePath(QStringLiteral("search/old/MAIN"));
        // A Windows program's name is no program here.
        const QString windowsName = _dir.filePath(QStringLiteral("search/exe/whisper-cli.exe"));
        for (const QString &path : {outside, deep, onPath, older, windowsName})
            writeFile(path, "#!/bin/sh\n", true);
        // The home folder exists by now, since writing `deep` created it; the link could not be
        // made earlier.
        testenv::offUi([home, outside] { QFile::link(outside, QDir(home).filePath(QStringLiteral("whisper-cli"))); });
        // The first folder does not exist and the second has only the .exe name, so the search has
        // to pass both to reach the third.
        const QString pathList = _dir.filePath(QStringLiteral("search/none")) + QDir::listSeparator()
                                 + QFileInfo(windowsName).absolutePath() + QDir::listSeparator() + QFileInfo(onPath).absolutePath();
        const auto search = [](QString setting, QString home, QString pathList) {
            return testenv::offUi([=] { return searchWhisperBinary(setting, QString(), home, pathList); });
        };

        WhisperBinarySearch found = search(QString(), home, pathList);
        QCOMPARE(found.path, QDir::toNativeSeparators(deep));
        QVERIFY(!found.storeSetting);
        // With nothing in the home folder the PATH supplies a program, and storeSetting asks for
        // it to replace the older name in the setting.
        found = search(older, _dir.filePath(QStringLiteral("search/nowhere")), pathList);
        QCOMPARE(found.path, QDir::toNativeSeparators(onPath));
        QVERIFY(found.storeSetting);
        // No other program can be found, so the older one serves and the setting keeps it.
        found = search(older, QString(), QString());
        QCOMPARE(found.path, older);
        QVERIFY(!found.storeSetting);
        // A setting with a current name comes first, even though the home folder has a program
        // too.
        QCOMPARE(search(onPath, home, QString()).path, onPath);
        // Blank entries in the list are skipped and not taken for the current folder.
        QCOMPARE(search(QString(), QString(), QStringLiteral(" ") + QDir::listSeparator()).path, QString());
    }

    void modelSearch()
    {
        const QString home = _dir.filePath(QStringLiteral("models-home/whisper"));
        writeFile(QDir(home).filePath(QStringLiteral("ggml-small.bin")), "m");
        writeFile(QDir(home).filePath(QStringLiteral("GGML-upper.bin")), "m");
        const auto search = [](QString setting, QString home) { return testenv::offUi([=] { return searchWhisperModel(setting, home); }); };
        // The name starting with "GGML" in capitals is passed over, though it is in the same
        // folder.
        QCOMPARE(search(QString(), home), QDir::toNativeSeparators(QDir(home).filePath(QStringLiteral("ggml-small.bin"))));
        writeFile(QDir(home).filePath(QStringLiteral("ggml-large-v3-turbo-q5_0.bin")), "m");
        // Once the larger turbo model is there it is preferred to the small one.
        QCOMPARE(search(QString(), home), QDir::toNativeSeparators(QDir(home).filePath(QStringLiteral("ggml-large-v3-turbo-q5_0.bin"))));
        // A model from the settings wins over the home folder as long as its file exists; the next
        // line shows a missing one giving nothing.
        QCOMPARE(search(_model, home), _model);
        QCOMPARE(search(_dir.filePath(QStringLiteral("gone.bin")), QString()), QString());
    }

    // The scripted program: what it is given, what it says, and what the transcription makes of it.
    void scriptedRuns_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("failure"); // the text after the program line, for a failed run
        QTest::addColumn<QList<double>>("progress");
        // Progress is read from standard error and the text from standard output. The closing 1.0
        // is not printed by the script: the transcription adds it when the program ends well.
        QTest::newRow("progress and stamped text")
            << QStringLiteral("echo 'whisper_print_progress_callback: progress =  45%' >&2; echo 'a log line' >&2\n"
                              "printf '[00:00:00.000 --> 00:00:02.000]   Привет   мир\\nmain: done\\n'")
            << QStringLiteral("Привет мир") << QString() << QList<double>{0.45, 1.0};
        // The program ended well, so progress reaches 1.0, yet nothing is left after cleaning, and
        // that counts as a failure with its own message.
        QTest::newRow("fillers only")
            << QStringLiteral("echo 'Спасибо за просмотр!!!'; echo 'Продолжение следует...'") << QString()
            << QStringLiteral("Речь в записи не распознана") << QList<double>{1.0};
        QTest::newRow("bad UTF-8 is replaced") << QStringLiteral("printf 'сло\\377во\\n'") << QStringLiteral("сло\uFFFDво") << QString()
                                               << QList<double>{1.0};
        // Ten error lines and a progress line are printed and the last eight are shown. They start
        // at "error 3", so the progress line takes none of the eight places. A failed run gets no
        // final 1.0.
        QTest::newRow("exit 1 with its last lines")
            << QStringLiteral("for i in 1 2 3 4 5 6 7 8 9 10; do echo \"  error $i\" >&2; done; echo 'progress = 10%' >&2; exit 1")
            << QString()
            << QStringLiteral("\n\nerror 3\nerror 4\nerror 5\nerror 6\nerror 7\nerror 8\nerror 9\nerror 10") << QList<double>{0.1};
        // With nothing on standard error the message falls back on standard output.
        QTest::newRow("exit 2 told on standard output") << QStringLiteral("echo 'ran out of memory'; exit 2") << QString()
                                                        << QStringLiteral("\n\nran out of memory") << QList<double>{};
    }
    void scriptedRuns()
    {
        QFETCH(QString, body);
        QFETCH(QString, transcript);
        QFETCH(QString, failure);
        QFETCH(QList<double>, progress);
        const QString program = script(body);
        use(program, _model);
        // The name starts with a dash and is not Latin, but the program gets a full path, so it
        // cannot be read as an option.
        const QString recording = _dir.filePath(QStringLiteral("-запись.wav"));
        const QByteArray wav = toneWav(500, 0.5);
        writeFile(recording, wav);

        const Outcome outcome = transcribe(recording);
        QCOMPARE(outcome.transcript, transcript);
        QCOMPARE(outcome.progress, progress);
        // The command shown to the user names the recording, while the program was really given
        // the padded copy; the arguments it saved, checked below, tell the two apart.
        const QString shown = program + QStringLiteral(" -m ") + _model + QStringLiteral(" -f ") + recording
                              + QStringLiteral(" -l ru -nt -pp -mc 0 -t ") + QString::number(whisperThreads());
        // A leading line break marks a table row in which the program itself failed: its text
        // follows the exit code and the command line. Other messages are compared whole.
        if (failure.startsWith(QLatin1Char('\n'))) {
            const QString code = body.endsWith(QLatin1String("exit 1")) ? QStringLiteral("1") : QStringLiteral("2");
            QCOMPARE(outcome.failure, QStringLiteral("Расшифровка не получилась (код ") + code + QStringLiteral(")\n\n") + shown + failure);
        } else {
            QCOMPARE(outcome.failure, failure);
        }
        // The program got the padded copy (one second more), which is gone afterwards; the recording stays.
        const QStringList arguments = QString::fromUtf8(readFile(program + QStringLiteral(".args"))).split(QLatin1Char('\n'));
        QCOMPARE(arguments.mid(0, 3), (QStringList{QStringLiteral("-m"), _model, QStringLiteral("-f")}));
        QVERIFY2(QFileInfo(arguments.value(3)).fileName().startsWith(QStringLiteral("trelk_helper_pad_")), qPrintable(arguments.value(3)));
        // The 500 ms tone has 16,044 bytes and a second of silence adds 32,000, so the program has
        // to see 48,044.
        QCOMPARE(readFile(program + QStringLiteral(".size")).trimmed(), QByteArray::number(wav.size() + 32000));
        // Checked for failed rows too: the copy has to go however the program ended.
        QCOMPARE(padCopies(), QStringList());
        QCOMPARE(readFile(recording), wav);
    }

    void refusedBeforeTheProgram_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("silent recording") << QStringLiteral("silent");
        QTest::newRow("missing recording") << QStringLiteral("missing");
        QTest::newRow("no program") << QStringLiteral("no program");
    }
    void refusedBeforeTheProgram()
    {
        QFETCH(QString, kind);
        const QString program = script(QStringLiteral("echo 'не должно звучать'"));
        // An empty setting starts a search, so the "no program" row needs an isolated home folder
        // and a PATH without whisper.
        use(kind == QLatin1String("no program") ? QString() : program, _model);
        const QString recording = _dir.filePath(QStringLiteral("refused.wav"));
        // The rows share this name, and the "missing" row comes after one that wrote the file.
        testenv::offUi([recording] { QFile::remove(recording); });
        if (kind != QLatin1String("missing"))
            writeFile(recording, toneWav(1000, 0.003));
        const Outcome outcome = transcribe(recording);
        // The recording is just as quiet in the "no program" row, yet the message is about the
        // program: it is looked for before the level is measured.
        const QString expected =
            kind == QLatin1String("silent") ? QStringLiteral("Запись беззвучная — микрофон ничего не записал. Проверьте устройство записи и уровень "
                                                             "входа, потом запишите заново.")
            : kind == QLatin1String("missing")
                ? QStringLiteral("Расшифровка не получилась: ") + recording
                : QStringLiteral("Программа whisper не найдена. Можно поставить вручную: укажите в настройках путь к whisper-cli и к файлу "
                                 "модели ggml-*.bin");
        QCOMPARE(outcome.failure, expected);
        // The script saves its arguments before anything else, so without that file it was never
        // started.
        QVERIFY(!testenv::offUi([program] { return QFileInfo::exists(program + QStringLiteral(".args")); }));
        QCOMPARE(padCopies(), QStringList());
    }

    // Without settings the program and the model are found in the "whisper" folder of the application-support
    // folder; a setting with the older name gives way to the program found there.
    void discoversItsOwnFolder()
    {
        use(QString(), QString());
        // The fallback is the answer that fails the check: true here, false where availability is
        // expected. A wait without a result therefore cannot pass.
        QVERIFY(!testenv::await(Whisper::instance().isAvailable()).value_or(true));
        const QString home = Whisper::instance().home();
        QCOMPARE(home, QDir::toNativeSeparators(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                                    .filePath(QStringLiteral("whisper"))));
        const QString program = QDir(home).filePath(QStringLiteral("whisper-1.9/bin/whisper-cli"));
        const QString model = QDir(home).filePath(QStringLiteral("ggml-base.bin"));
        const QString older = _dir.filePath(QStringLiteral("older/main"));
        writeFile(program, "#!/bin/sh\n", true);
        writeFile(model, "m");
        writeFile(older, "#!/bin/sh\n", true);
        // The setting names an existing program with the old name "main", so the search has both
        // it and the one in the home folder to choose from.
        use(older, QString());
        QVERIFY(testenv::await(Whisper::instance().isAvailable()).value_or(false));
        QVERIFY(Whisper::instance().installed());
        QCOMPARE(testenv::await(Whisper::instance().binaryPath()).value(), QDir::toNativeSeparators(program));
        QCOMPARE(testenv::await(Whisper::instance().modelPath()).value(), QDir::toNativeSeparators(model));
        // The new path is stored some time after the search has answered, so the setting is polled
        // and not compared at once.
        QVERIFY(testenv::waitFor([&] { return _settings->whisperPath() == QDir::toNativeSeparators(program); }, 10000));
        // Takes the program and the model away again, so that later searches find the folder as
        // this test found it.
        testenv::offUi([home] { QDir(home).removeRecursively(); });
    }

    // The real program on a model file it cannot read fails with its own last lines.
    void realProgramOnABrokenModel()
    {
        const QString program = realWhisperCli();
        QVERIFY2(testenv::offUi([program] { return QFileInfo(program).isExecutable(); }),
                 qPrintable(program + QStringLiteral(" is missing: scripts/setup.sh builds it")));
        const QString broken = _dir.filePath(QStringLiteral("models/ggml-broken.bin"));
        // 4,096 letters do not begin with ggml's magic number, so the program gives up while
        // loading the model.
        writeFile(broken, QByteArray(4096, 'x'));
        use(program, broken);
        const QString recording = _dir.filePath(QStringLiteral("real.wav"));
        // Loud enough to pass the check for silence; otherwise the recording would be refused and
        // the program never run.
        writeFile(recording, toneWav(1000, 0.5));
        const Outcome outcome = transcribe(recording);
        // The message has to hold the exit code and the command before the program's own words,
        // the same layout as for the scripted failures.
        QVERIFY2(outcome.failure.startsWith(QStringLiteral("Расшифровка не получилась (код 3)\n\n") + program + QStringLiteral(" -m ") + broken),
                 qPrintable(outcome.failure));
        QVERIFY2(outcome.failure.contains(QStringLiteral("invalid model data")), qPrintable(outcome.failure));
        QCOMPARE(padCopies(), QStringList());
    }

    // On a model of random weights the real program runs to its end; the transcript is its output cleaned,
    // the same on every run.
    void realProgramOnARandomModel()
    {
        const QString program = realWhisperCli();
        QVERIFY2(testenv::offUi([program] { return QFileInfo(program).isExecutable(); }),
                 qPrintable(program + QStringLiteral(" is missing: scripts/setup.sh builds it")));
        const QString model = _dir.filePath(QStringLiteral("models/ggml-random.bin"));
        writeFile(model, randomWhisperModel());
        use(program, model);
        const QString recording = _dir.filePath(QStringLiteral("spoken.wav"));
        writeFile(recording, toneWav(1500, 0.5));

        const Outcome first = transcribe(recording, QStringLiteral("en"));
        // Compared first, since a failed run may have left no progress, and last() must not be
        // called on an empty list.
        QCOMPARE(first.failure, QString());
        QCOMPARE(first.transcript, QStringLiteral("A"));
        QCOMPARE(first.progress.last(), 1.0);
        // The weights come from a fixed seed and the recording is the same, so a second run has to
        // give the same text.
        QCOMPARE(transcribe(recording, QStringLiteral("en")).transcript, first.transcript);

        // The same program run by hand on the padded recording prints what the transcription cleaned.
        const QString padded = _dir.filePath(QStringLiteral("spoken-padded.wav"));
        // Rebuilds by hand what the transcription makes for itself: 48,000 bytes of tone and
        // 32,000 of silence. The header still gives the old sizes and is corrected next.
        writeFile(padded, toneWav(1500, 0.5) + QByteArray(32000, '\0'));
        testenv::offUi([padded] {
            QFile file(padded);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray head = file.read(44);
            // The file has 80,044 bytes, so 80,036 goes to offset 4 and 80,000 to offset 40.
            // Reading moved the position to 44; it must go back to 0 to write over the header and
            // not over the samples.
            qToLittleEndian<quint32>(quint32(file.size() - 8), head.data() + 4);
            qToLittleEndian<quint32>(quint32(file.size() - 44), head.data() + 40);
            file.seek(0);
            file.write(head);
        });
        QProcess direct;
        direct.start(program, whisperArgs(QStringLiteral("en"), model, whisperThreads(), padded));
        // Waits by polling the state, with the test's own time limit, before the exit code and the
        // output are read.
        QVERIFY(testenv::waitFor([&] { return direct.state() == QProcess::NotRunning; }, 120000));
        QCOMPARE(direct.exitCode(), 0);
        // Only standard output is cleaned, as in the transcription; progress and log lines go to
        // standard error.
        QCOMPARE(cleanTranscript(QString::fromUtf8(direct.readAllStandardOutput())), first.transcript);
    }
};

TRELK_TEST_MAIN(TestWhisper)
#include "test_whisper.moc"
