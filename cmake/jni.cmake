# The JDK: javac and java for the Java stand-ins and tests, and the jni.h of
# the JDK that javac belongs to for the JNI libraries.

find_package(Java 17 REQUIRED COMPONENTS Development Runtime)
get_filename_component(TRAMIX_JAVAC ${Java_JAVAC_EXECUTABLE} REALPATH)
get_filename_component(TRAMIX_JDK ${TRAMIX_JAVAC} DIRECTORY)
get_filename_component(TRAMIX_JDK ${TRAMIX_JDK} DIRECTORY)
find_path(JAVA_INCLUDE_PATH jni.h PATHS ${TRAMIX_JDK}/include NO_DEFAULT_PATH)
find_path(JAVA_INCLUDE_PATH2 jni_md.h PATHS ${TRAMIX_JDK}/include/linux NO_DEFAULT_PATH)
if(NOT JAVA_INCLUDE_PATH OR NOT JAVA_INCLUDE_PATH2)
  message(FATAL_ERROR "jni.h of the JDK at ${TRAMIX_JDK} not found")
endif()

# jni.h and jni_md.h for a JNI library.
add_library(tramix_jni INTERFACE)
target_include_directories(tramix_jni INTERFACE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
