// Sends photos by e-mail: asks for the options, writes a resized and
// converted copy of each photo into the program's temporary folder, and
// hands a message listing them, with the copies attached, to the desktop's
// mail program, where the user adds the recipients and sends.
//
// Everything that talks to the user runs on the user-interface thread under
// the progress window: the fetch of each photo's file (which may ask for a
// disc), the names on its lines and the error dialogs, in list order. The
// conversions run on worker threads; each attachment is written as its
// result arrives, and the body lists the photos in list order whatever
// order the results come in.
//
// The attachments stay in the temporary folder after the hand-over, since
// the mail program reads them when the user sends, often long after: the
// next sending empties the folder, and the program's next start removes it.
// A sending that ends without a hand-over (cancelled, failed) removes its
// attachments.
#pragma once

#include "Data/FailedCopies.h"
#include "Data/Image.h"
#include "Email/AttachmentConversions.h"
#include "Email/EmailOptions.h"
#include "Platform/Mail/MailComposer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

class QWidget;
class UniqueNamesManager;

namespace Utils::UI {
class ProgressThread;
}

class EmailSender {
public:
    // Runs the options dialog on the options for the images; true on OK
    // (the dialog has then saved them), false on Cancel.
    using OptionsDialog =
        std::function<bool(Email::EmailOptions& options, const std::vector<Data::Image>& images, QWidget* parent)>;

    explicit EmailSender(OptionsDialog optionsDialog);

    // The whole sending; every error is shown to the user inside it.
    void sendImages(const std::vector<Data::Image>& images, QWidget* parent);

    // Loads the options from the preferences and runs the dialog on a copy;
    // on OK the copy becomes the sending's options.
    bool showOptionsDialog(QWidget* parent);

    // The hand-over to the mail program (tests shorten its wait).
    Platform::Mail::MailComposer& mailComposer() { return composer; }

private:
    struct Attachment {
        Data::Image image;
        std::filesystem::path path;
    };

    void send(Utils::UI::ProgressThread& progress);
    void prepareImages(Utils::UI::ProgressThread& progress);
    // An attachment made, or a failed conversion reported (which may end
    // the sending).
    void settleResult(const Data::Image& image, const std::filesystem::path& source,
                    const std::filesystem::path& target, const Email::AttachmentConversions::Result& result);
    // The image's file name, valid on disk, with the output format's
    // extension and made unique in the temporary folder.
    std::filesystem::path attachmentPath(const Data::Image& image, UniqueNamesManager& names) const;
    void composeMessage(tstring& subject, tstring& body) const;
    void handOver(Utils::UI::ProgressThread& progress, const tstring& subject, const tstring& body);
    void removeAttachments();

    OptionsDialog optionsDialog;
    Platform::Mail::MailComposer composer;
    Email::EmailOptions options;
    // The listed images, each id once, in list order.
    std::vector<Data::Image> images;
    // The attachments made, by image id.
    std::map<int32_t, Attachment> attachments;
    // Every attachment path handed to the conversions of this sending.
    std::vector<std::filesystem::path> written;
    bool handedOver = false;
    // The copies the gopher passed over in this sending.
    Data::FailedCopies::RunCopies failedCopies;
};
