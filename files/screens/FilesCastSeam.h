#pragma once
// Where the file list meets the cast mixin of the media screens: the calls
// the list makes of it at loading, appearing, leaving and removal. Until
// the mixin is in the tree they do nothing.
//
// Main thread only.
#include "shell/MediaTypeCode.h"

class FilesCastSeam {
public:
    virtual ~FilesCastSeam() = default;
    void cast_viewDidLoad(lv::MediaTypeCode type) { castMediaType_ = type; }
    void cast_viewWillAppear(bool) {}
    void cast_viewWillDisappear(bool) {}
    void clearCastDelegate() {}
    lv::MediaTypeCode castMediaType() const { return castMediaType_; }

private:
    lv::MediaTypeCode castMediaType_ = lv::MediaType::None;
};
