// Under the sanitizer build, for the window on the accessibility bus: besides fontconfig's
// cache for the life of the process (as in every test), Qt's accessibility bridge on xcb
// asks each item it reads for its attached `Accessible` object, and a few of those Qt
// creates for items it has already let go are not freed by Qt before the process ends.
// The same window under the offscreen platform, without the bridge, leaks nothing.
// The bridge also keeps a copy of each key event, from its application event filter,
// until the screen reader says whether it takes the key: a process that ends on a key
// (a start-failure box answered by Return) ends with that copy held. Our own event
// filters run in the offscreen tests too, where nothing is suppressed.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:__argz_add_sep\n"
           "leak:qmlAttachedPropertiesObject\n"
           "leak:QQmlData::createQQmlData\n"
           "leak:QQmlData::attachedProperties\n"
           "leak:QCoreApplicationPrivate::sendThroughApplicationEventFilters\n";
}
