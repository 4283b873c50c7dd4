# Demangled names of symbols that have default visibility but are not the
# shared library's ABI: byte cursors and the sub-record readers that take one,
# text and file helpers of the tools, private constructors. One regex a line.
^stavemoor::dat::Cursor::
::read\(stavemoor::dat::Cursor&
^stavemoor::dat::(read_smart_vec|read_compressed_u32)\(
^stavemoor::dat::DecodeError::(end_of_data|io|custom|assertion|in_field|kFillBuffer|kNotEnoughBytes|kBadSeek)
^stavemoor::dat::physics::internal_children\(
^stavemoor::dat::file_type::AnimationHook::kPayloadSize
^stavemoor::(lossy_utf8|is_valid_utf8|append_indented|trim_white_space|wrap_text|counted|read_at_most|read_at_most_into|read_bounded_file|open_regular_file|file_kind)(\[abi:cxx11\])?\(
^stavemoor::bake_dir::(write_all|sha256_from_start|sha256_open_file|join_path|verify_jobs_refused|check_verify_options)(\[abi:cxx11\])?\(
^stavemoor::baker::(put_placement_line|format_fixed6)(\[abi:cxx11\])?\(
^stavemoor::baker::Baker::Baker\(std::unique_ptr
^stavemoor::baker::Baker::check_reads\(
^stavemoor::bake_dir::Sha256::Sha256\(std::unique_ptr
