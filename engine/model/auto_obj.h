#pragma once
// AutoObjOwner: owns a list of objects of any type and deletes every one of
// them when the owner goes. The engine keeps objects there that it hands out
// by plain pointer for its whole life (the morph response record).
//
// Threads: add and destruction on the control thread.

#include <memory>
#include <utility>
#include <vector>

class AutoObjBase {
public:
    virtual ~AutoObjBase() = default;
};

// Holds one T.
template <class T>
class AutoObj final : public AutoObjBase {
public:
    template <class... Args>
    explicit AutoObj(Args&&... args) : object(std::forward<Args>(args)...)
    {
    }

    T object;
};

class AutoObjOwner {
public:
    AutoObjOwner() = default;
    // Deletes the held objects, the most recently added first.
    virtual ~AutoObjOwner()
    {
        while (!objects_.empty())
            objects_.pop_back();
    }
    AutoObjOwner(const AutoObjOwner&) = delete;
    AutoObjOwner& operator=(const AutoObjOwner&) = delete;

    // Makes a T held by this owner and answers it. Throws what allocation or
    // T's constructor throws, holding nothing new then.
    template <class T, class... Args>
    T& addAutoObj(Args&&... args)
    {
        auto holder = std::make_unique<AutoObj<T>>(std::forward<Args>(args)...);
        T& object = holder->object;
        objects_.push_back(std::move(holder));
        return object;
    }

    std::size_t autoObjCount() const noexcept { return objects_.size(); }

private:
    std::vector<std::unique_ptr<AutoObjBase>> objects_;
};
