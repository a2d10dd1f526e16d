#pragma once
// Every text key of the program, in table order: X(member, key, English text).
// The member is the key, except "langCode_" (member langCode) and keys that are C++ keywords (trailing underscore).

// clang-format off
#define TENVO_TEXT_KEYS(X) \
  X(About_Tenvo, "About_Tenvo", "About Tenvo") \
  X(Account, "Account", "Account") \
  X(Adjust, "Adjust", "Adjust") \
  X(All, "All", "All") \
  X(Angle, "Angle", "Angle") \
  X(Auto, "Auto", "Auto") \
  X(Blur, "Blur", "Blur") \
  X(Blur_background, "Blur_background", "Blur background") \
  X(Brightness, "Brightness", "Brightness") \
  X(Cancel, "Cancel", "Cancel") \
  X(Cannot_be_less_than, "Cannot_be_less_than", "Cannot be less than") \
  X(Cannot_exceed, "Cannot_exceed", "Cannot exceed") \
  X(Checking, "Checking", "Checking") \
  X(Classic, "Classic", "Classic") \
  X(Confirm, "Confirm", "Confirm") \
  X(Contrast, "Contrast", "Contrast") \
  X(Copy, "Copy", "Copy") \
  X(Copyright, "Copyright", "© 2024 Tenvo. All rights reserved.") \
  X(Creating, "Creating", "Creating") \
  X(Crop, "Crop", "Crop") \
  X(Cutout, "Cutout", "Cutout") \
  X(Delete, "Delete", "Delete") \
  X(Dilate, "Dilate", "Dilate") \
  X(Discard, "Discard", "Discard") \
  X(Distort, "Distort", "Distort") \
  X(Edit_photo, "Edit_photo", "Edit photo") \
  X(Erase, "Erase", "Erase") \
  X(Export, "Export", "Export") \
  X(Export_Image, "Export_Image", "Export Image") \
  X(Failed_to_save_image_to_album, "Failed_to_save_image_to_album", "Failed to save image to album") \
  X(Filter, "Filter", "Filter") \
  X(Focus, "Focus", "Focus") \
  X(Format, "Format", "Format") \
  X(Free, "Free", "Free") \
  X(Grain, "Grain", "Grain") \
  X(Grey_background, "Grey_background", "Grey background") \
  X(Greyscale, "Greyscale", "Greyscale") \
  X(H_Flip, "H_Flip", "H-Flip") \
  X(Harmonize, "Harmonize", "Harmonize") \
  X(Heal, "Heal", "Heal") \
  X(Hide, "Hide", "Hide") \
  X(High_quality_medium_filesize, "High_quality_medium_filesize", "High quality, medium filesize") \
  X(Home, "Home", "Home") \
  X(Hue, "Hue", "Hue") \
  X(Illegal_file_name, "Illegal_file_name", "Illegal file name") \
  X(Image_filter, "Image_filter", "Image filter") \
  X(IncorrectPassword, "IncorrectPassword", "Incorrect username or password.") \
  X(Layer, "Layer", "Layer") \
  X(Lock, "Lock", "Lock") \
  X(LogOut, "LogOut", "Log out") \
  X(Logging, "Logging", "Logging in") \
  X(Lossless_quality_large_filesize, "Lossless_quality_large_filesize", "Lossless quality, large filesize") \
  X(Merge, "Merge", "Merge") \
  X(Mosaic, "Mosaic", "Mosaic") \
  X(Motion, "Motion", "Motion") \
  X(Network_Error, "Network_Error", "Network Error") \
  X(New_project, "New_project", "New project") \
  X(Opacity, "Opacity", "Opacity") \
  X(Original, "Original", "Original") \
  X(Please_enter_custom_size, "Please_enter_custom_size", "Please enter custom size") \
  X(Please_sign_in_on_browser, "Please_sign_in_on_browser", "Please sign in on browser") \
  X(Power, "Power", "Power") \
  X(PrivacyPolicy, "PrivacyPolicy", "Privacy Policy") \
  X(Project, "Project", "Project") \
  X(Project_already_exists, "Project_already_exists", "Project already exists") \
  X(Rating_support, "Rating_support", "Rate Tenvo") \
  X(Recover, "Recover", "Recover") \
  X(Rename, "Rename", "Rename") \
  X(Rename_project, "Rename_project", "Rename project") \
  X(Replace, "Replace", "Replace") \
  X(Reshape, "Reshape", "Reshape") \
  X(Resize, "Resize", "Resize") \
  X(Resize_board, "Resize_board", "Resize board") \
  X(Restore, "Restore", "Restore") \
  X(Retry, "Retry", "Retry") \
  X(Reverse, "Reverse", "Reverse") \
  X(Rotate, "Rotate", "Rotate") \
  X(Running, "Running", "Running") \
  X(Saturation, "Saturation", "Saturation") \
  X(Save, "Save", "Save") \
  X(Save_image_to_album_successfully, "Save_image_to_album_successfully", "Save image to album successfully") \
  X(Sepia, "Sepia", "Sepia") \
  X(Set_Mode, "Set_Mode", "Set mode") \
  X(Shape, "Shape", "Shape") \
  X(Share_Tenvo, "Share_Tenvo", "Share Tenvo") \
  X(Shortcuts, "Shortcuts", "Shortcuts") \
  X(Show, "Show", "Show") \
  X(Sign_in, "Sign_in", "Sign in") \
  X(Sign_out, "Sign_out", "Sign out") \
  X(Size, "Size", "Size") \
  X(Source_Image, "Source_Image", "Source") \
  X(Stamp, "Stamp", "Stamp") \
  X(Standard_quality_small_filesize_transparent_will_stored_as_white, "Standard_quality_small_filesize_transparent_will_stored_as_white", "Standard quality, small filesize, transparent will stored as white") \
  X(TermsOfUse, "TermsOfUse", "Terms of Use") \
  X(TiltShift, "TiltShift", "TiltShift") \
  X(TitleColon, "TitleColon", "Title:") \
  X(Transform, "Transform", "Transform") \
  X(Unlock, "Unlock", "Unlock") \
  X(V_Flip, "V_Flip", "V-Flip") \
  X(VersionNo, "VersionNo", "Version No. ") \
  X(Waiting, "Waiting", "Waiting") \
  X(Whether_to_save_the_work, "Whether_to_save_the_work", "Whether to save the work?") \
  X(about, "about", "About") \
  X(addImages, "addImages", "add pictures") \
  X(agree, "agree", "Agree") \
  X(aiCutoutLoading, "aiCutoutLoading", "AI Cutout...") \
  X(and_, "and", "and") \
  X(batchCutout, "batchCutout", "batch cutout") \
  X(board, "board", "Board") \
  X(checkForUpdates, "checkForUpdates", "Check for updates") \
  X(checkingUpdates, "checkingUpdates", "Checking for updates...") \
  X(clearResultList, "clearResultList", "Clear Result List") \
  X(color, "color", "Color") \
  X(contactUs, "contactUs", "Contact Us") \
  X(copied, "copied", "Copied") \
  X(correction, "correction", "Correction") \
  X(createYourCreativePhotos, "createYourCreativePhotos", "Create your creative photos with Tenvo application!") \
  X(cutoutNothingKept, "cutoutNothingKept", "Nothing would be left of the layer: the mask hides every pixel") \
  X(cutoutRefineFailed, "cutoutRefineFailed", "The edge could not be optimized") \
  X(cutoutRemoveFailed, "cutoutRemoveFailed", "The background could not be removed") \
  X(deselect, "deselect", "Deselect") \
  X(edgeOptimzation, "edgeOptimzation", "Optimize") \
  X(edgeOptimzationTips, "edgeOptimzationTips", "Optimizing edges disables editing.\nCancel edge optimization to edit again.") \
  X(erase, "erase", "Erase") \
  X(exit, "exit", "exit") \
  X(exitBatchConfirm, "exitBatchConfirm", "There are still pictures that have not been processed, do you want to exit?") \
  X(fileCantCreate, "fileCantCreate", "Can't create a file in %1: %2") \
  X(fileCantRead, "fileCantRead", "Can't read %1: %2") \
  X(fileCantReplace, "fileCantReplace", "Can't replace %1: %2") \
  X(fileCantWrite, "fileCantWrite", "Can't write %1: %2") \
  X(fileIsLink, "fileIsLink", "%1 is a link: a project reads only its own files") \
  X(fileMissing, "fileMissing", "%1 does not exist") \
  X(fileNotFolder, "fileNotFolder", "%1 is not a folder") \
  X(fileNotRegular, "fileNotRegular", "%1 is not a regular file") \
  X(fileSmaller, "fileSmaller", "File Smaller") \
  X(image, "image", "Image") \
  X(imageClearer, "imageClearer", "Image Clearer") \
  X(imageFiles, "imageFiles", "Images") \
  X(imageFormat, "imageFormat", "Image Format") \
  X(imageQuality, "imageQuality", "Image Quality") \
  X(imageSize, "imageSize", "Image Size") \
  X(langCode, "langCode_", "en_US") \
  X(later, "later", "Later") \
  X(login, "login", "Login") \
  X(loginWithGoogle, "loginWithGoogle", "Login with Google") \
  X(loginWithWechat, "loginWithWechat", "Login with WeChat") \
  X(newVersion, "newVersion", "New version") \
  X(newestVersion, "newestVersion", "You already have the latest version.") \
  X(noReadWritePermission, "noReadWritePermission", "Sorry, Tenvo does not have read/write permissions to the selected folder. Please select a folder under the media directory, such as a folder in the Pictures directory.") \
  X(notInstallWechat, "notInstallWechat", "WeChat is not detected, please install WeChat first") \
  X(optimizingTheEdge, "optimizingTheEdge", "Optimizing the edge") \
  X(password, "password", "password") \
  X(passwordEmptyTips, "passwordEmptyTips", "Please enter your password") \
  X(pending, "pending", "pending") \
  X(pictureDamaged, "pictureDamaged", "the picture is damaged or incomplete") \
  X(pictureDenied, "pictureDenied", "Tenvo is not allowed to read it") \
  X(pictureEmpty, "pictureEmpty", "the file is empty") \
  X(pictureIsFolder, "pictureIsFolder", "it is a folder, not a file") \
  X(pictureMissing, "pictureMissing", "the file does not exist") \
  X(pictureNotOpened, "pictureNotOpened", "Could not open \"%1\": %2.") \
  X(pictureReadError, "pictureReadError", "the file could not be read") \
  X(pictureUnsupported, "pictureUnsupported", "it is not a picture format Tenvo can read") \
  X(pictureTooLarge, "pictureTooLarge", "the picture is too large (%1 × %2 pixels; Tenvo opens pictures of up to %3 million pixels)") \
  X(pleaseReadAndAgree, "pleaseReadAndAgree", "Please read and agree") \
  X(processed, "processed", "processed") \
  X(processing, "processing", "Processing") \
  X(projectInflates, "projectInflates", "The project's compressed layers claim %1 MiB from %2 KiB: it is damaged and can't be opened") \
  X(projectTooLarge, "projectTooLarge", "The project needs more than %1 megapixels of memory and can't be opened") \
  X(projectCopyTooLarge, "projectCopyTooLarge", "The copy would take the project past the %1 megapixels a project may hold") \
  X(projectStepTooLarge, "projectStepTooLarge", "This would take the project past the %1 megapixels a project may hold") \
  X(projectOpeningLayers, "projectOpeningLayers", "Opening layers: %1 of %2") \
  X(quality, "quality", "Quality") \
  X(readAndAgree, "readAndAgree", "I have read and agree to") \
  X(rectangle, "rectangle", "Rectangle") \
  X(restore, "restore", "Restore") \
  X(returnText, "returnText", "return") \
  X(rotate, "rotate", "Rotate") \
  X(saveImageFailed, "saveImageFailed", "Save image failed") \
  X(saveTo, "saveTo", "Save to:") \
  X(savingImage, "savingImage", "Saving image...") \
  X(select, "select", "Select") \
  X(selectDirectory, "selectDirectory", "Select Directory") \
  X(selectSaveDirectory, "selectSaveDirectory", "Please select save directory") \
  X(setSaveDirectoryFirst, "setSaveDirectoryFirst", "Please set save directory first") \
  X(setting, "setting", "Setting") \
  X(settingEmailTips, "settingEmailTips", "Please set up your email program so that you can send feedback. Alternatively, you can send feedback to ") \
  X(signInNotRemembered, "signInNotRemembered", "No secure key store was found on this computer: your sign-in will not be remembered after you quit.") \
  X(signInCallbackUnavailable, "signInCallbackUnavailable", "The browser's answer cannot reach this window: another Tenvo window is receiving sign-ins, or the sign-in folder is not private to you.") \
  X(signInConfigError, "signInConfigError", "Sign-in is not set up correctly: the sign-in service names an address that is not its own or not secure.") \
  X(signInEnded, "signInEnded", "Your sign-in has ended. Please sign in again.") \
  X(signInNotStored, "signInNotStored", "You are signed in, but the keyring is locked and could not keep your sign-in: you will be asked to sign in again next time.") \
  X(signOutNotCleared, "signOutNotCleared", "You are signed out, but the keyring is locked: the sign-in it keeps will be removed as soon as it is unlocked.") \
  X(signInFailed, "signInFailed", "Sign-in failed") \
  X(signInRefused, "signInRefused", "The sign-in service's answer did not pass the checks and was not used.") \
  X(signInAddressTooLong, "signInAddressTooLong", "The sign-in address from the browser is too long and was not used. Please sign in again.") \
  X(unknownError, "unknownError", "Unknown error") \
  X(update, "update", "Update") \
  X(username, "username", "username") \
  X(usernameEmptyTips, "usernameEmptyTips", "Please enter your username") \
  X(welcomeAgree, "welcomeAgree", "Welcome to Tenvo. To protect your privacy rights, please read and agree to") \
  /* about page, sharing and the account views */ \
  X(shareTextCopied, "shareTextCopied", "The invitation and the link to Tenvo are copied: paste them wherever you want to share them") \
  X(removeAccount, "removeAccount", "Remove account from this device") \
  X(removeAccountNotice, "removeAccountNotice", "This signs you out and removes your account from this computer. It does not delete your Tenvo account.") \
  X(removeAccountHeading, "removeAccountHeading", "What removing the account from this device does") \
  X(removeAccountTerms, "removeAccountTerms", "1. You are signed out of Tenvo on this computer, and the sign-in service ends your session in the browser.\n\n2. The sign-in kept on this computer is forgotten: its tokens are revoked and removed, so the next start finds no account.\n\n3. Your Tenvo account and its data stay as they are, and you can sign in again at any time.\n\n4. To have the account itself deleted, write to customer service at %1.") \
  X(removeAccountAgreement, "removeAccountAgreement", "I understand that this removes the account from this device only.") \
  X(removeAccountConfirm, "removeAccountConfirm", "Remove from this device") \
  X(imageSaved, "imageSaved", "Image saved") \
  X(batchFailed, "batchFailed", "Failed") \
  X(batchNotAPicture, "batchNotAPicture", "Not a picture, or the file is damaged") \
  X(batchCannotRead, "batchCannotRead", "The file could not be read") \
  X(batchDecodeTooLong, "batchDecodeTooLong", "reading the picture took too long") \
  X(batchRemoveFailed, "batchRemoveFailed", "The background could not be removed") \
  X(batchCannotWrite, "batchCannotWrite", "The result could not be written to the save folder") \
  X(batchFailedOne, "batchFailedOne", "1 picture failed") \
  X(batchFailedCount, "batchFailedCount", "%1 pictures failed") \
  X(batchFileFailed, "batchFileFailed", "\"%1\" failed: %2") \
  X(fileNameNotInFolder, "fileNameNotInFolder", "\"%1\" can't be a file name: a name can't contain \"/\"") \
  X(deleteProjectConfirm, "deleteProjectConfirm", "Delete the project \"%1\"? This cannot be undone.") \
  X(deleteProjectFailed, "deleteProjectFailed", "The project could not be deleted") \
  X(renameProjectFailed, "renameProjectFailed", "The project could not be renamed") \
  X(copyProjectFailed, "copyProjectFailed", "The project could not be copied") \
  X(openProjectFailed, "openProjectFailed", "The project could not be opened") \
  X(createProjectFailed, "createProjectFailed", "The project could not be created") \
  X(workNotSaved, "workNotSaved", "The work could not be saved") \
  X(tryAgain, "tryAgain", "Try again") \
  X(saveAsNewProject, "saveAsNewProject", "Save as a new project") \
  X(leaveWithoutSaving, "leaveWithoutSaving", "Leave without saving") \
  X(startupFailed, "startupFailed", "Tenvo could not finish starting; some features may not work") \
  X(appFolderNotWritable, "appFolderNotWritable", "Tenvo can't write to the folder %1: projects can't be saved, and pictures open read-only") \
  X(replaceProjectConfirm, "replaceProjectConfirm", "A project named \"%1\" already exists. Replace it?") \
  X(projectNameInvalid, "projectNameInvalid", "A project name can't be empty, begin with a dot, or hold / \\ or ..") \
  X(noProjectsYet, "noProjectsYet", "No saved projects yet") \
  X(projectOpenElsewhere, "projectOpenElsewhere", "This project is open in another window") \
  X(projectLockNotWritable, "projectLockNotWritable", "The project's lock file %1 can't be written (%2), so the project can only be opened read-only") \
  X(projectFolderReadOnly, "projectFolderReadOnly", "The project's folder %1 can't be written (%2), so the project can only be opened as a read-only copy") \
  X(projectFolderMoved, "projectFolderMoved",                                                          \
    "The project's folder was moved or replaced outside Tenvo, so nothing was saved there. Save the work as a new project.") \
  X(openReadOnly, "openReadOnly", "Read-only") \
  X(readOnlyCopy, "readOnlyCopy", "Read-only copy") \
  X(projectIsOpen, "projectIsOpen", "Open") \
  X(welcomeToTenvo, "welcomeToTenvo", "Welcome to Tenvo") \
  /* heal, clone stamp and reshape */ \
  X(Removing, "Removing", "Remove...") \
  X(remove_failed, "remove_failed", "The selected area could not be removed") \
  X(too_thin_to_reshape, "too_thin_to_reshape", "The picture is too narrow to reshape") \
  /* the program's own notices and refusals */ \
  X(Loading, "Loading", "Loading...") \
  X(Select_a_layer_first, "Select_a_layer_first", "Select a layer first") \
  X(The_layer_is_empty, "The_layer_is_empty", "The layer is empty") \
  X(board_no_longer_open, "board_no_longer_open", "The board to resize is no longer open") \
  X(board_not_valid_rect, "board_not_valid_rect", "The new board is not a valid rectangle") \
  X(board_side_bound, "board_side_bound", "%1 (%2, %3)!") \
  X(could_not_be_started, "could_not_be_started", "%1 could not be started") \
  X(layers_not_merged, "layers_not_merged", "The layers could not be merged") \
  X(no_pixels_to_blur, "no_pixels_to_blur", "The layer has no pixels to blur") \
  X(nothing_would_stay_visible, "nothing_would_stay_visible", "Nothing of the layer would stay visible") \
  X(redo_failed, "redo_failed", "The step could not be redone") \
  X(result_too_large, "result_too_large", "The result would be larger than %1 pixels on a side") \
  X(shape_cannot_be_applied, "shape_cannot_be_applied", "This shape can't be applied: its corners are folded, in a line or past the horizon") \
  X(undo_failed, "undo_failed", "The step could not be undone") \
  X(wait_for_unredo, "wait_for_unredo", "Please wait until the undo or redo has finished") \
  X(works_on_image_layers_only, "works_on_image_layers_only", "%1 works on image layers only") \
  X(works_on_the_board_only, "works_on_the_board_only", "%1 works on the board only")

// clang-format on
